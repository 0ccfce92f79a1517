/*
 * Converts the components manifest between JSON and structs, and makes package addresses absolute.
 * ComponentManifest leaves the work on its packages to RuntimePackage. Decoding keeps addresses as
 * written, so a manifest with relative ones has to go through resolved, with the address it came
 * from, before they can be used on their own. resolved returns a copy and leaves its object
 * unchanged.
 */
#include "NuvikCore/Installers/ComponentManifest.h"

namespace nuvik {

RuntimePackage RuntimePackage::resolved(const URL& manifestAddress) const {
    RuntimePackage copy = *this;
    if (std::optional<URL> absolute = url.resolved(manifestAddress))
        copy.url = *absolute;
    return copy;
}

Json RuntimePackage::encode() const {
    Json o = Json::object();
    o["id"] = id;
    o["name"] = name;
    o["version"] = version;
    o["url"] = url.absoluteString();
    o["sha256"] = sha256;
    o["downloadBytes"] = downloadBytes;
    o["installedBytes"] = installedBytes;
    // decode reads this key as optional, so a package without a summary can be read back.
    encodeIfPresent(o, "summary", summary);
    return o;
}

RuntimePackage RuntimePackage::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    std::string id = r.required<std::string>("id");
    std::string name = r.required<std::string>("name");
    std::string version = r.required<std::string>("version");
    std::optional<URL> url = URL::parse(r.required<std::string>("url"));
    if (!url)
        throw DecodingError("expected a URL", {"url"});
    std::string sha256 = r.required<std::string>("sha256");
    const long long downloadBytes = r.required<long long>("downloadBytes");
    const long long installedBytes = r.required<long long>("installedBytes");
    std::optional<std::string> summary = r.optional<std::string>("summary");
    // Aggregate initialization goes by position: the values must follow the order of the struct's
    // fields, and two swapped strings or sizes would still compile.
    return RuntimePackage{std::move(id),     std::move(name), std::move(version), std::move(*url),
                          std::move(sha256), downloadBytes,   installedBytes,     std::move(summary)};
}

ComponentManifest ComponentManifest::resolved(const URL& manifestAddress) const {
    ComponentManifest copy{formatVersion, {}};
    copy.runtimes.reserve(runtimes.size());
    for (const auto& package : runtimes)
        copy.runtimes.push_back(package.resolved(manifestAddress));
    return copy;
}

Json ComponentManifest::encode() const {
    return Json{{"formatVersion", formatVersion}, {"runtimes", encodeJSON(runtimes)}};
}

ComponentManifest ComponentManifest::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    ComponentManifest m;
    m.formatVersion = r.required<long long>("formatVersion");
    m.runtimes = r.required<std::vector<RuntimePackage>>("runtimes");
    return m;
}

} // namespace nuvik
