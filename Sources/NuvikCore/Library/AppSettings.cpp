/*
 * Turns the settings record into JSON and back, and settles which address the components manifest
 * comes from. Decoding reads every key into a local first, then builds a record holding the
 * defaults and lays the read values over it, so a decoding error leaves no half-filled record
 * behind. Encoding writes the same keys, leaving out optional values that are not set. The support
 * folder is the base for the default locations on both the constructor and the decoding path.
 */
#include "NuvikCore/Library/AppSettings.h"

#include "NuvikCore/BuildInfo.h"
#include "NuvikCore/Platform/PlatformPaths.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// Checks the text but returns it exactly as it was stored, so encoding it again writes the same
// string.
std::string decodeURLString(const JSONValue& json) {
    std::string text = JSONCodec<std::string>::decode(json);
    if (!isParsableURL(text))
        throw DecodingError("expected a URL");
    return text;
}

// Keeps the order of the array. One element that fails to decode throws and discards the whole
// list; an empty array gives an empty list.
std::vector<fs::path> decodeFileURLs(const JSONValue& json) {
    if (!json.isArray())
        throw DecodingError("expected an array");
    std::vector<fs::path> out;
    for (const auto& e : json.elements())
        out.push_back(FileURLCodec::decode(e));
    return out;
}
} // namespace

// Environments default to the support folder itself, not to a subfolder: "/data/Nuvik" gives
// "/data/Nuvik/library.json" for the library and "/data/Nuvik" for the prefixes.
AppSettings::AppSettings(const fs::path& supportDirectory)
    : libraryLocation(supportDirectory / "library.json"), prefixStorageLocation(supportDirectory) {}

fs::path AppSettings::supportDirectory() { return PlatformPaths::applicationSupportDirectory() / "Nuvik"; }

std::optional<std::string> AppSettings::resolveComponentsURL(const std::optional<std::string>& override,
                                                             std::string_view builtIn) {
    // An override wins without being parsed here; the check on a stored one happens in decode.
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
    // This array is written even when it has no entries, whereas dxvkLocation below gets a key
    // only when it is set.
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

AppSettings AppSettings::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    // Read in field order, so the first bad key is the one reported.
    auto defaultRuntimeID = r.optional<std::string>("defaultRuntimeID");
    auto libraryLocation = r.optionalURL("libraryLocation");
    auto prefixStorageLocation = r.optionalURL("prefixStorageLocation");
    auto logLevel = r.lenient<LogLevel>("logLevel", LogLevel::standard);
    std::vector<fs::path> customRuntimeRoots;
    if (const auto m = r.member("customRuntimeRoots")) {
        try {
            customRuntimeRoots = decodeFileURLs(*m);
        } catch (const DecodingError& e) {
            // The helper does not know which key it is decoding, so the key is attached to the
            // error here; the same goes for componentsURLOverride below.
            throw e.within("customRuntimeRoots");
        }
    }
    auto dxvkLocation = r.optionalURL("dxvkLocation");
    auto autoInstallComponents = r.lenient<bool>("autoInstallComponents", true);
    std::optional<std::string> componentsURLOverride;
    if (const auto m = r.member("componentsURLOverride")) {
        try {
            componentsURLOverride = decodeURLString(*m);
        } catch (const DecodingError& e) {
            throw e.within("componentsURLOverride");
        }
    }
    auto acceptedTermsVersion = r.optional<long long>("acceptedTermsVersion");
    auto metricsShortcut = r.lenient<bool>("metricsShortcut", true);
    auto checkForUpdates = r.lenient<bool>("checkForUpdates", true);

    // The location defaults follow the support folder as it is at the moment of reading.
    AppSettings s(supportDirectory());
    s.defaultRuntimeID = std::move(defaultRuntimeID);
    // A location absent from the JSON keeps the constructor's default; assigning without this test
    // would dereference an empty optional.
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
