#include "NuvikCore/Library/AppSettings.h"

#include "NuvikCore/BuildInfo.h"
#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string decodeURLString(const Json& json) {
    std::string text = JSONCodec<std::string>::decode(json);
    if (!isParsableURL(text))
        throw DecodingError("expected a URL");
    return text;
}

std::vector<fs::path> decodeFileURLs(const Json& json) {
    if (!json.is_array())
        throw DecodingError("expected an array");
    std::vector<fs::path> out;
    for (const auto& e : json)
        out.push_back(FileURLCodec::decode(e));
    return out;
}
} // namespace

bool isParsableURL(std::string_view text) {
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool allowed =
            isAlpha(c) || isDigit(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
        } else if (!allowed) {
            return false;
        }
    }
    // A scheme, when there is one (a ":" before any "/", "?" or "#"), starts with a letter.
    const std::size_t colon = text.find(':');
    const std::size_t stop = text.find_first_of("/?#");
    if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) {
        std::string_view scheme = text.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme.front()))
            return false;
        for (char c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
                return false;
        }
    }
    return true;
}

AppSettings::AppSettings(const fs::path& supportDirectory)
    : libraryLocation(supportDirectory / "library.json"), prefixStorageLocation(supportDirectory) {}

fs::path AppSettings::supportDirectory() { return PlatformPaths::applicationSupportDirectory() / "Nuvik"; }

std::optional<std::string> AppSettings::resolveComponentsURL(const std::optional<std::string>& override,
                                                             std::string_view builtIn) {
    if (override)
        return override;
    // The built-in text is not trimmed: a value with blanks is not a URL.
    if (builtIn.empty() || !isParsableURL(builtIn))
        return std::nullopt;
    return std::string(builtIn);
}

std::optional<std::string> AppSettings::componentsURL() const {
    return resolveComponentsURL(componentsURLOverride, BuildInfo::componentsURL);
}

Json AppSettings::encode() const {
    Json o = Json::object();
    encodeIfPresent(o, "defaultRuntimeID", defaultRuntimeID);
    o["libraryLocation"] = FileURLCodec::encode(libraryLocation);
    o["prefixStorageLocation"] = FileURLCodec::encode(prefixStorageLocation, true);
    o["logLevel"] = encodeJSON(logLevel);
    Json roots = Json::array();
    for (const auto& root : customRuntimeRoots)
        roots.push_back(FileURLCodec::encode(root, true));
    o["customRuntimeRoots"] = roots;
    if (dxvkLocation)
        o["dxvkLocation"] = FileURLCodec::encode(*dxvkLocation, true);
    o["autoInstallComponents"] = autoInstallComponents;
    encodeIfPresent(o, "componentsURLOverride", componentsURLOverride);
    encodeIfPresent(o, "acceptedTermsVersion", acceptedTermsVersion);
    o["metricsShortcut"] = metricsShortcut;
    o["checkForUpdates"] = checkForUpdates;
    return o;
}

AppSettings AppSettings::decode(const Json& json) {
    JSONObjectReader r(json);
    // Read in field order, so the first bad key is the one reported.
    auto defaultRuntimeID = r.optional<std::string>("defaultRuntimeID");
    auto libraryLocation = r.optionalURL("libraryLocation");
    auto prefixStorageLocation = r.optionalURL("prefixStorageLocation");
    auto logLevel = r.lenient<LogLevel>("logLevel", LogLevel::standard);
    std::vector<fs::path> customRuntimeRoots;
    if (const Json* m = r.member("customRuntimeRoots")) {
        try {
            customRuntimeRoots = decodeFileURLs(*m);
        } catch (const DecodingError& e) {
            throw DecodingError(std::string("\"customRuntimeRoots\": ") + e.what());
        }
    }
    auto dxvkLocation = r.optionalURL("dxvkLocation");
    auto autoInstallComponents = r.lenient<bool>("autoInstallComponents", true);
    std::optional<std::string> componentsURLOverride;
    if (const Json* m = r.member("componentsURLOverride")) {
        try {
            componentsURLOverride = decodeURLString(*m);
        } catch (const DecodingError& e) {
            throw DecodingError(std::string("\"componentsURLOverride\": ") + e.what());
        }
    }
    auto acceptedTermsVersion = r.optional<long long>("acceptedTermsVersion");
    auto metricsShortcut = r.lenient<bool>("metricsShortcut", true);
    auto checkForUpdates = r.lenient<bool>("checkForUpdates", true);

    // The location defaults follow the support folder as it is at the moment of reading.
    AppSettings s(supportDirectory());
    s.defaultRuntimeID = std::move(defaultRuntimeID);
    if (libraryLocation)
        s.libraryLocation = std::move(*libraryLocation);
    if (prefixStorageLocation)
        s.prefixStorageLocation = std::move(*prefixStorageLocation);
    s.logLevel = logLevel;
    s.customRuntimeRoots = std::move(customRuntimeRoots);
    s.dxvkLocation = std::move(dxvkLocation);
    s.autoInstallComponents = autoInstallComponents;
    s.componentsURLOverride = std::move(componentsURLOverride);
    s.acceptedTermsVersion = acceptedTermsVersion;
    s.metricsShortcut = metricsShortcut;
    s.checkForUpdates = checkForUpdates;
    return s;
}

} // namespace nuvik
