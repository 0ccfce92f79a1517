// The loopback server standing in for Microsoft's and WineHQ's download servers: their real host
// names reach it, and it answers the fixed addresses of the Visual C++ and Wine Mono installers.
#pragma once

#include <string>
#include <vector>

#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WineMono.h"
#include "Support/LoopbackServer.h"
#include "Support/SyntheticPE.h"

namespace nuvik::test {

// The SHA-256 of bytes.
inline std::string sha256Of(const std::string& bytes) {
    SHA256 hash;
    hash.update(bytes);
    return hash.finalizeHex();
}

class ComponentServer : public LoopbackServer {
public:
    // Also a neighbour of Microsoft's server, to show that only the one host is trusted.
    static constexpr const char* neighbourHost = "cdn.download.visualstudio.microsoft.com";

    ComponentServer()
        : LoopbackServer({std::string(VisualCppRuntime::shortLinkHost), std::string(VisualCppRuntime::trustedHost),
                          neighbourHost, std::string(WineMono::downloadHost)}) {}

    // The short link redirects to <host>/download/pr/<component>/VC_redist.<arch>.exe, which serves
    // `bytes`. The component is the file's SHA-256 unless given.
    void publishVisualCpp(VisualCppRuntime::Architecture architecture, const std::string& bytes,
                          std::string component = "", std::string host = "", std::string scheme = "https") const {
        const std::string name = VisualCppRuntime::fileName(architecture);
        writeFile(root() / "vc" / name, bytes);
        if (component.empty())
            component = sha256Of(bytes);
        if (host.empty())
            host = VisualCppRuntime::trustedHost;
        const std::string finalPath = "/download/pr/" + component + "/" + name;
        addRoute(shortLinkPath(architecture), "/redirect-to?" + scheme + "://" + host + finalPath);
        addRoute(finalPath, "/files/vc/" + name);
    }

    // The short link answers with `route` instead (a status, a dropped connection...).
    void answerVisualCpp(VisualCppRuntime::Architecture architecture, const std::string& route) const {
        addRoute(shortLinkPath(architecture), route);
    }

    // WineHQ's address of the release serves `bytes`.
    void publishWineMono(const WineMono::Expectation& expectation, const std::string& bytes) const {
        writeFile(root() / "mono" / expectation.fileName, bytes);
        addRoute("/wine/wine-mono/" + expectation.version + "/" + expectation.fileName,
                 "/files/mono/" + expectation.fileName);
    }

    // The bytes of a small Windows program.
    static std::string windowsProgram(const std::string& tag = "") {
        SyntheticPE pe;
        pe.extra = 200;
        return pe.bytes() + tag;
    }

    static std::string shortLinkPath(VisualCppRuntime::Architecture architecture) {
        return "/vs/17/release/vc_redist." + std::string(rawValue(architecture)) + ".exe";
    }
};

// An applet holding `fileName` as UTF-16 text and each digest as NUL-terminated ASCII, amid filler.
inline std::string appwizBytes(const std::string& fileName, const std::vector<std::string>& digests) {
    std::string bytes = "MZ filler\x01\x02";
    for (char c : fileName) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    bytes += std::string("\0\0mono\0", 7);
    for (const auto& digest : digests)
        bytes += "\x07" + digest + std::string(1, '\0');
    return bytes + "tail";
}

} // namespace nuvik::test
