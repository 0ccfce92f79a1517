/*
 * Builds a game record, writes it to JSON, reads it back and hashes it. encode and decode have to
 * agree on each key and on the form of its value, such as folder and artwork kept as file URLs. A
 * new stored field has to go into both, or it is lost on the next load. The hash at the end covers
 * the same fields that encode writes.
 */
#include "NuvikCore/Library/Game.h"

#include "NuvikCore/Base/Hashing.h"

namespace nuvik {

// In the initializers the name in brackets is the parameter, not the member. Members without a
// parameter, such as lastPlayed and isApp, are not set here.
Game::Game(Uuid id, std::string name, std::filesystem::path folder, std::string executableRelativePath,
           std::optional<Uuid> prefixID, std::optional<std::string> runtimeID, std::vector<std::string> arguments,
           std::map<std::string, std::string> environment, GraphicsConfiguration graphics,
           std::optional<std::filesystem::path> artwork, std::string notes, Date dateAdded)
    : id(id), name(std::move(name)), folder(std::move(folder)),
      executableRelativePath(std::move(executableRelativePath)), prefixID(prefixID), runtimeID(std::move(runtimeID)),
      arguments(std::move(arguments)), environment(std::move(environment)), graphics(std::move(graphics)),
      artwork(std::move(artwork)), notes(std::move(notes)), dateAdded(dateAdded) {}

std::filesystem::path Game::executableURL() const {
    // Joined as text: path's operator/ would let an absolute relative path replace the folder.
    std::string text = folder.string();
    // For "/Games/A" and "/bin/x.exe" the joined text is "/Games/A//bin/x.exe", where operator/
    // would give "/bin/x.exe".
    text += '/';
    text += executableRelativePath;
    return standardizedPath(text);
}

Json Game::encode() const {
    Json o = Json::object();
    o["id"] = encodeJSON(id);
    o["name"] = name;
    o["folder"] = FileURLCodec::encode(folder, true);
    o["executableRelativePath"] = executableRelativePath;
    encodeIfPresent(o, "prefixID", prefixID);
    encodeIfPresent(o, "runtimeID", runtimeID);
    o["arguments"] = encodeJSON(arguments);
    o["environment"] = encodeJSON(environment);
    o["graphics"] = graphics.encode();
    // With no artwork the key is left out, and decode reads it as optional.
    if (artwork)
        o["artwork"] = FileURLCodec::encode(*artwork);
    o["notes"] = notes;
    o["dateAdded"] = encodeJSON(dateAdded);
    encodeIfPresent(o, "lastPlayed", lastPlayed);
    encodeIfPresent(o, "confirmedExecutableFingerprint", confirmedExecutableFingerprint);
    o["declinedFrameGeneration"] = declinedFrameGeneration;
    o["isApp"] = isApp;
    o["customDLLs"] = encodeJSON(customDLLs);
    return o;
}

Game Game::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    Game g;
    // Declaration order, so the first failing key is the one reported.
    g.id = r.required<Uuid>("id");
    g.name = r.required<std::string>("name");
    g.folder = r.requiredURL("folder");
    g.executableRelativePath = r.required<std::string>("executableRelativePath");
    g.prefixID = r.optional<Uuid>("prefixID");
    g.runtimeID = r.optional<std::string>("runtimeID");
    // The lenient reads name a fallback, while id, name, folder and executableRelativePath above
    // are required.
    g.arguments = r.lenient<std::vector<std::string>>("arguments", {});
    g.environment = r.lenient<std::map<std::string, std::string>>("environment", {});
    g.graphics = r.lenient<GraphicsConfiguration>("graphics", {});
    g.artwork = r.optionalURL("artwork");
    g.notes = r.lenient<std::string>("notes", {});
    auto added = r.optional<Date>("dateAdded");
    // A record without a date takes the moment of decoding, so reading the same JSON twice can
    // give two different dates.
    g.dateAdded = added ? *added : Date::now();
    g.lastPlayed = r.optional<Date>("lastPlayed");
    g.confirmedExecutableFingerprint = r.optional<std::string>("confirmedExecutableFingerprint");
    g.declinedFrameGeneration = r.lenient("declinedFrameGeneration", false);
    g.isApp = r.lenient("isApp", false);
    g.customDLLs = r.lenient<std::vector<CustomDLL>>("customDLLs", {});
    return g;
}

} // namespace nuvik

std::size_t std::hash<nuvik::Game>::operator()(const nuvik::Game& g) const noexcept {
    nuvik::Hasher h;
    auto combineDate = [&](const std::optional<nuvik::Date>& d) {
        // The flag keeps a missing date apart from a present one.
        h.combine(d.has_value());
        if (d)
            h.combine(d->timeIntervalSinceReferenceDate());
    };
    h.combine(g.id);
    h.combine(g.name);
    // Paths that compare equal, such as "/a//b" and "/a/b", have the same hash_value, which
    // hashing their text would not give.
    h.combineHash(std::filesystem::hash_value(g.folder));
    h.combine(g.executableRelativePath);
    h.combine(g.prefixID);
    h.combine(g.runtimeID);
    // Counts mark where each list ends. Arguments a, b, c with no environment feed 3, a, b, c, 0,
    // while argument a with b=c feeds 1, a, 1, b, c; without counts both would feed a, b, c.
    h.combine(g.arguments.size());
    for (const auto& a : g.arguments)
        h.combine(a);
    h.combine(g.environment.size());
    // A std::map runs in key order, so the order of insertion does not change the hash.
    for (const auto& [k, v] : g.environment) {
        h.combine(k);
        h.combine(v);
    }
    h.combine(g.graphics);
    h.combine(g.artwork.has_value());
    if (g.artwork)
        h.combineHash(std::filesystem::hash_value(*g.artwork));
    h.combine(g.notes);
    combineDate(g.dateAdded);
    combineDate(g.lastPlayed);
    h.combine(g.confirmedExecutableFingerprint);
    h.combine(g.declinedFrameGeneration);
    h.combine(g.isApp);
    h.combine(g.customDLLs.size());
    for (const auto& dll : g.customDLLs)
        h.combine(dll);
    return h.finalize();
}
