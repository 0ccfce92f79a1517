/*
 * Tells a store that is down or filtered from a Mac without internet by asking two addresses in
 * turn. An answer counts only if it does not look like a filter's block page, and the resulting
 * status is then turned into a sentence for the user.
 */
#include "NuvikCore/Stores/StoreConnectivity.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/Downloader.h"
#include "NuvikCore/Platform/CaptivePortal.h"
#include "NuvikCore/Platform/HostWords.h"

namespace nuvik::StoreConnectivity {

namespace {

// Lower case, tried in this order.
constexpr std::array<std::string_view, 16> blockPagePhrases{
    "web filter violation",
    "fortiguard",
    "web page blocked",
    "access blocked",
    "site blocked",
    "this site is blocked",
    "blocked by your",
    "internet usage policy",
    "zscaler",
    "cisco umbrella",
    "sophos web",
    "barracuda",
    "websense",
    "lightspeed systems",
    "securly",
    "content filter",
};

// A phrase counts only together with one of these, so a 404 page that mentions "zscaler" is not
// taken for a block page. 200 is included because a filter may deliver its page as a success.
constexpr std::array<long, 5> blockPageStatuses{200, 302, 403, 451, 511};

// Whether something that speaks HTTP answered at the address, other than a block page. Redirects are
// followed wherever they lead, as a browser would, so the final answer is the one judged.
bool probe(const URL& address) {
    // Throwing refuses the address, and the handler below turns that into a failed probe.
    const auto anyWebAddress = [](const URL& url, const URL&) {
        if ((url.scheme() != "https" && url.scheme() != "http") || url.host().empty())
            throw TransferError(TransferError::Code::badURL, "Not a web address: " + url.absoluteString());
    };
    try {
        Downloader::FetchOptions options;
        // The constant is in seconds, the option in milliseconds.
        options.timeout = std::chrono::milliseconds(static_cast<long>(probeTimeout * 1000));
        // A block page may come with an error status such as 403, so its body is needed for the
        // phrase search.
        options.keepsEveryStatusBody = true;
        options.truncates = true;
        const Downloader::Response response =
            Downloader::fetch(address, anyWebAddress, searchedBodyBytes, nullptr, options);
        if (response.status <= 0)
            return false;
        return !looksLikeBlockPage(response.status, response.body);
    } catch (const std::exception&) {
        // A failed lookup, a refused connection and a timeout all count the same: no answer.
        return false;
    }
}

} // namespace

URL controlURL() { return CaptivePortal::probeURL(); }

// The control address is asked only after the store has failed. If it answers, the network itself
// works and the store is what is blocked; if it fails too, or shows a block page, the result is
// offline.
Status check(GameStore store) {
    if (probe(serviceURL(store)))
        return Status::reachable;
    return probe(controlURL()) ? Status::blockedByNetwork : Status::offline;
}

bool looksLikeBlockPage(long status, std::string_view body) {
    // The status is checked first, so other answers skip the text search.
    if (std::find(blockPageStatuses.begin(), blockPageStatuses.end(), status) == blockPageStatuses.end())
        return false;
    // Cut before decoding, so a character split at the cut becomes a replacement character.
    const std::string text = UnicodeText::lowercased(body.substr(0, searchedBodyBytes));
    return std::any_of(blockPagePhrases.begin(), blockPagePhrases.end(),
                       [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

std::optional<std::string> explanation(Status status, GameStore store) {
    const std::string name(displayName(store));
    switch (status) {
    case Status::reachable:
        return std::nullopt;
    case Status::offline:
        return HostWords::string("This Mac is not connected to the internet, so ") + name + " cannot sign in.";
    case Status::blockedByNetwork:
        return name + "'s sign-in servers can't be reached, although other websites work. Networks at schools and "
                      "workplaces often filter game stores. Connect to another network, such as your home Wi-Fi or "
                      "your phone\u2019s hotspot, then try again.";
    }
    // Reached only by a value outside the three cases, which gets no explanation.
    return std::nullopt;
}

} // namespace nuvik::StoreConnectivity
