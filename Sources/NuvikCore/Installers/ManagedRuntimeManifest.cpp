/*
 * Converts runtime manifests to and from JSON. Both `decode` functions go through
 * `decodeManifest`; the stored form first decodes strictly and falls back to leaving out the
 * translation layer.
 */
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

namespace {

// With `readLayer` false the layer's key is not looked at and the field stays empty, so its value
// cannot cause a failure.
ManagedRuntimeManifest decodeManifest(const JSONValue& json, bool readLayer) {
    JSONObjectReader r(json);
    ManagedRuntimeManifest m;
    m.name = r.required<std::string>("name");
    m.baseRuntimePath = r.optional<std::string>("baseRuntimePath");
    m.baseRuntimeVersion = r.optional<std::string>("baseRuntimeVersion");
    m.d3dMetalVersion = r.optional<std::string>("d3dMetalVersion");
    m.d3dMetalSource = r.optional<std::string>("d3dMetalSource");
    m.createdAt = r.required<Date>("createdAt");
    if (readLayer)
        m.translationLayer = r.optional<TranslationLayer>("translationLayer");
    return m;
}

} // namespace

ManagedRuntimeManifest ManagedRuntimeManifest::decode(const JSONValue& json) { return decodeManifest(json, true); }

Json StoredRuntimeManifest::encode() const { return manifest ? manifest->encode() : Json(); }

StoredRuntimeManifest StoredRuntimeManifest::decode(const JSONValue& json) {
    try {
        return {ManagedRuntimeManifest::decode(json)};
    } catch (const std::exception&) {
        // Only a missing required field makes the manifest undecodable here.
        const auto layer = json.isObject() ? json.find("translationLayer") : std::nullopt;
        // The fallback is only for a layer that is text but matches no known name, such as "foo".
        // With "dxmt", a number or no layer, the fault lies elsewhere and the first error is
        // passed on. The second decode still throws when "name" or "createdAt" is missing.
        if (!layer || !layer->isString() || fromRaw<TranslationLayer>(layer->string()))
            throw;
        return {decodeManifest(json, false)};
    }
}

} // namespace nuvik
