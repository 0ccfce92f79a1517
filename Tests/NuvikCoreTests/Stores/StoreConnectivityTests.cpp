/*
 * Tests how a store's sign-in service is judged reachable, blocked by the network or offline. A
 * check asks the store's service first and, if that gives no genuine answer, a control page that
 * tells a filtered network from a missing one. Both requests are steered to a loopback server or
 * to a refused port, so results do not depend on the real network. The probe address is shared
 * state in CaptivePortal, which is why tests change it through a scope object that puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "NuvikCore/Platform/CaptivePortal.h"
#include "NuvikCore/Stores/StoreConnectivity.h"
#include "Support/HostInfoScope.h"
#include "Support/StoreTestSupport.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using namespace nuvik::test;
using Status = StoreConnectivity::Status;

namespace {

// A loopback port where nothing listens: connections are refused at once.
std::string refusedAddress() { return "https://127.0.0.1:1/library/test/success.html"; }

// Replaces the shared probe address for the lifetime of the object, so a test that ends early
// cannot leave its address behind for the next one.
class ProbeAddressScope {
public:
    // The old address is saved in the initialiser list, before the body overwrites it. The text
    // must be a valid URL, because the parse result is dereferenced unchecked.
    explicit ProbeAddressScope(const std::string& address) : previous_(CaptivePortal::probeURL()) {
        CaptivePortal::setProbeURL(*URL::parse(address));
    }
    ~ProbeAddressScope() { CaptivePortal::setProbeURL(previous_); }
    // A copy would restore the address a second time, possibly after another scope had set its
    // own.
    ProbeAddressScope(const ProbeAddressScope&) = delete;
    ProbeAddressScope& operator=(const ProbeAddressScope&) = delete;

private:
    URL previous_;
};

} // namespace

TEST(StoreConnectivity, ControlPageIsThePlatformsCaptivePortalPage) {
    const URL control = StoreConnectivity::controlURL();
    EXPECT_EQ(control.scheme(), "https");
    EXPECT_EQ(control.absoluteString(), "https://" + control.host() + "/library/test/success.html");
    // The control address must follow a changed probe address, which shows that it is looked up
    // per call and not fixed at first use.
    ProbeAddressScope scope("https://127.0.0.1:9/library/test/success.html");
    EXPECT_EQ(StoreConnectivity::controlURL().absoluteString(), "https://127.0.0.1:9/library/test/success.html");
}

TEST(StoreConnectivity, ReachableBlockedAndOfflineAgainstLoopbackServers) {
    // The server is set up with the stores' host names, so requests to the real service addresses
    // can be answered locally.
    LoopbackServer server(storeHostNames());
    writeFile(server.root() / "success.html", "<html>Success</html>");
    writeFile(server.root() / "blocked.html", "<h1>FortiGuard Intrusion Prevention - Access Blocked</h1>");
    const std::string control = server.https("files/success.html");
    const std::string blockedControl = server.https("files/blocked.html");
    const URL steam = serviceURL(GameStore::steam);

    struct Case {
        const char* name;
        // Installs the route for the store's service. It is a function because all cases share one
        // server, so each route must be set just before its own check.
        std::function<void()> serviceAnswer;
        std::string control;
        Status expected;
    };
    // Any genuine answer counts as reachable, even 401. Where that is expected, the control mostly
    // points at a refused port, so wrongly falling back to it would yield offline. With no genuine
    // answer, a working control means blocked, and a refused or filtered control means offline.
    const Case cases[] = {
        {"the store answers 200", [&] { routeToAnswer(server, steam, 200, "{}"); }, refusedAddress(),
         Status::reachable},
        {"an error status still counts as an answer", [&] { routeToAnswer(server, steam, 401, "unauthorised"); },
         refusedAddress(), Status::reachable},
        {"a block-page phrase under a status no filter uses",
         [&] { routeToAnswer(server, steam, 404, "FortiGuard says no"); }, refusedAddress(), Status::reachable},
        {"a block page in the store's place while other sites work",
         [&] { routeToAnswer(server, steam, 403, "Web Page Blocked"); }, control, Status::blockedByNetwork},
        {"a redirect to a filter's page on another host",
         [&] { routeToRedirect(server, steam, server.https("files/blocked.html", "other.example")); }, control,
         Status::blockedByNetwork},
        {"the store refuses connections while other sites work",
         [&] { routeToRedirect(server, steam, "https://127.0.0.1:1/"); }, control, Status::blockedByNetwork},
        {"nothing answers", [&] { routeToRedirect(server, steam, "https://127.0.0.1:1/"); }, refusedAddress(),
         Status::offline},
        {"a long page whose filter phrase lies past the searched part",
         [&] { routeToAnswer(server, steam, 200, std::string(100'000, 'a') + "fortiguard"); }, refusedAddress(),
         Status::reachable},
        {"the control page is filtered as well", [&] { routeToAnswer(server, steam, 451, "Zscaler"); }, blockedControl,
         Status::offline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The route and the probe address must both be in place before the check runs; the scope
        // then restores the address at the end of each pass.
        c.serviceAnswer();
        ProbeAddressScope scope(c.control);
        // The request log grows across cases, so the search below starts at this count and ignores
        // what earlier cases asked for.
        const std::size_t before = server.requests().size();
        EXPECT_EQ(StoreConnectivity::check(GameStore::steam), c.expected);
        // The control page is asked only when the store's server did not answer.
        const auto requests = server.requests();
        const bool askedControl = std::find(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                                            "/files/success.html") != requests.end();
        if (c.expected == Status::reachable) {
            EXPECT_FALSE(askedControl);
        }
    }

    // Every store is asked at its own service address.
    ProbeAddressScope scope(refusedAddress());
    // The route is set for one store's service address per pass, so a check that asked some other
    // address would not get this answer.
    for (GameStore store : allCases<GameStore>()) {
        routeToAnswer(server, serviceURL(store), 200, "ok");
        EXPECT_EQ(StoreConnectivity::check(store), Status::reachable) << id(store);
    }
}

TEST(StoreConnectivity, BlockPagesAreKnownByStatusAndPhrase) {
    // Five bytes short of the search limit. Followed by the seven letters of "securly", the phrase
    // ends two bytes past it and only "secur" is searched.
    const std::string longPrefix(StoreConnectivity::searchedBodyBytes - 5, 'a');
    struct Case {
        const char* name;
        long status;
        std::string body;
        bool expected;
    };
    // A block page needs both a listed status and a listed phrase: "FortiGuard" with 404 fails on
    // the status, and an empty 403 fails on the phrase. Invalid UTF-8 must not stop the search. In
    // the last row, dropping two filler bytes makes the phrase end exactly at the limit, so it is
    // still found.
    const Case cases[] = {
        {"phrase in any letter case", 200, "<title>FORTIGUARD Web Filtering</title>", true},
        {"the same page with 404", 404, "<title>FortiGuard</title>", false},
        {"every listed status", 302, "Cisco Umbrella", true},
        {"403", 403, "blocked by your organisation", true},
        {"451", 451, "Sophos Web Appliance", true},
        {"511", 511, "Internet Usage Policy", true},
        {"an ordinary page", 200, "<html>Welcome to the store</html>", false},
        {"an empty body", 403, "", false},
        {"the last listed phrase", 200, "blocked by the Content Filter", true},
        {"invalid UTF-8 around the phrase", 200, "\xff\xfe zscaler \xc3", true},
        {"a phrase that ends past 64 KiB", 200, longPrefix + "securly", false},
        {"a phrase that ends at 64 KiB", 200, longPrefix.substr(2) + "securly", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoreConnectivity::looksLikeBlockPage(c.status, c.body), c.expected) << c.name;
}

TEST(StoreConnectivity, ExplanationsNameTheStoresDisplayName) {
    nuvik::test::HostInfoScope host;
    // The offline text names the kind of computer, so the system is fixed for the expected wording
    // to hold on whatever machine runs the test.
    host.system("macOS", 14, 6, 0); // the Mac's words
    for (GameStore store : allCases<GameStore>())
        EXPECT_EQ(StoreConnectivity::explanation(Status::reachable, store), std::nullopt) << id(store);
    // Offline blames the connection, while blocked says that other websites work and suggests
    // another network. A reachable store has no explanation at all.
    EXPECT_EQ(StoreConnectivity::explanation(Status::offline, GameStore::epic),
              "This Mac is not connected to the internet, so Epic Games Launcher cannot sign in.");
    EXPECT_EQ(StoreConnectivity::explanation(Status::blockedByNetwork, GameStore::battlenet),
              "Battle.net's sign-in servers can't be reached, although other websites work. Networks at schools and "
              "workplaces often filter game stores. Connect to another network, such as your home Wi-Fi or your "
              "phone\u2019s hotspot, then try again.");
}
