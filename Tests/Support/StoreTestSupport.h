// A loopback server that answers in the store publishers' place: every store's installer and service
// host (and one more publisher download host) lead to it, at their real names and standard ports.
#pragma once

#include <string>
#include <vector>

#include "NuvikCore/Stores/GameStore.h"
#include "Support/LoopbackServer.h"

namespace nuvik::test {

// A host of Epic's download network, where its installer address may redirect.
inline constexpr const char* epicDownloadHost = "epicgames-download1.akamaized.net";

inline std::vector<std::string> storeHostNames() {
    std::vector<std::string> names{epicDownloadHost};
    for (GameStore store : allCases<GameStore>()) {
        names.push_back(installerURL(store).host());
        names.push_back(serviceURL(store).host());
    }
    return names;
}

// The path of an address (without its query), which the server's routes are keyed by.
inline std::string requestPath(const URL& url) {
    const std::string& text = url.absoluteString();
    const std::size_t start = text.find('/', text.find("//") + 2);
    if (start == std::string::npos)
        return "/";
    return text.substr(start, text.find('?', start) - start);
}

// Answers the address's path with a file under the server's root, a redirect, or a status and body.
inline void routeToFile(const LoopbackServer& server, const URL& url, const std::string& file) {
    server.addRoute(requestPath(url), "/files/" + file);
}
inline void routeToRedirect(const LoopbackServer& server, const URL& url, const std::string& address) {
    server.addRoute(requestPath(url), "/redirect-to?" + address);
}
inline void routeToAnswer(const LoopbackServer& server, const URL& url, int status, const std::string& body) {
    static int count = 0;
    const std::string file = "answer-" + std::to_string(++count) + ".txt";
    writeFile(server.root() / file, body);
    server.addRoute(requestPath(url), "/answer/" + std::to_string(status) + "/" + file);
}

} // namespace nuvik::test
