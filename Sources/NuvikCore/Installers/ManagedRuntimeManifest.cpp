#include "NuvikCore/Installers/ManagedRuntimeManifest.h"

namespace nuvik {

Json ManagedRuntimeManifest::encode() const {
    Json o = Json::object();
    o["name"] = name;
    encodeIfPresent(o, "baseRuntimePath", baseRuntimePath);
    encodeIfPresent(o, "baseRuntimeVersion", baseRuntimeVersion);
    encodeIfPresent(o, "d3dMetalVersion", d3dMetalVersion);
    encodeIfPresent(o, "d3dMetalSource", d3dMetalSource);
    o["createdAt"] = encodeJSON(createdAt);
    encodeIfPresent(o, "translationLayer", translationLayer);
    return o;
}

ManagedRuntimeManifest ManagedRuntimeManifest::decode(const Json& json) {
    JSONObjectReader r(json);
    ManagedRuntimeManifest m;
    m.name = r.required<std::string>("name");
    m.baseRuntimePath = r.optional<std::string>("baseRuntimePath");
    m.baseRuntimeVersion = r.optional<std::string>("baseRuntimeVersion");
    m.d3dMetalVersion = r.optional<std::string>("d3dMetalVersion");
    m.d3dMetalSource = r.optional<std::string>("d3dMetalSource");
    m.createdAt = r.required<Date>("createdAt");
    m.translationLayer = r.optional<TranslationLayer>("translationLayer");
    return m;
}

Json StoredRuntimeManifest::encode() const { return manifest ? manifest->encode() : Json(); }

StoredRuntimeManifest StoredRuntimeManifest::decode(const Json& json) {
    try {
        return {ManagedRuntimeManifest::decode(json)};
    } catch (const std::exception&) {
        // Only a missing required field makes the manifest undecodable here.
        const auto layer = json.is_object() ? json.find("translationLayer") : json.end();
        if (layer == json.end() || !layer->is_string() || fromRaw<TranslationLayer>(layer->get<std::string>()))
            throw;
        Json known = json;
        known.erase("translationLayer");
        return {ManagedRuntimeManifest::decode(known)};
    }
}

} // namespace nuvik
