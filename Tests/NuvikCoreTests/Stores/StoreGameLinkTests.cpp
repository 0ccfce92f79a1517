/*
 * Pins which pasted texts are accepted as a link to a game and what is made of them.
 * StoreGameLink::parse reduces an app id, a launcher link or a web address to a store and a
 * checked id, or returns nothing. The address and the summary are then built from that id alone,
 * so the rest of the pasted text does not reach them. The table is mostly about the borders
 * between accepted and refused input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NuvikCore/Stores/StoreGameLink.h"

namespace nuvik {
namespace {

// Holds plain values to compare with the accessors of a parsed link, so the table does not rely on
// the parser to produce its own expectations.
struct Expected {
    GameStore store;
    std::string id;
};

TEST(StoreGameLink, ParsesWhatUsersPaste) {
    // Blanks around the text are trimmed, but a blank, quote or line break inside it refuses the
    // whole text, even in an unused query. Steam ids are one to ten ASCII digits and stay text:
    // "0" is refused while "00" passes unchanged. Epic names are put in lower case, may hold up to
    // 100 characters, may end but not start with a hyphen, and allow no dot or underscore. Hosts
    // must match in full, and each host accepts only its own store's path form, so "/app/620" on
    // an Epic host gives nothing.
    const std::vector<std::pair<std::string, std::optional<Expected>>> cases = {
        // Bare app ids.
        {"620", Expected{GameStore::steam, "620"}},
        {"  620 \n", Expected{GameStore::steam, "620"}},
        {"\t620\r\n", Expected{GameStore::steam, "620"}},
        {"0", std::nullopt},
        {"00", Expected{GameStore::steam, "00"}},
        {"1234567890", Expected{GameStore::steam, "1234567890"}},
        {"12345678901", std::nullopt},
        {"6 20", std::nullopt},
        {"٦٢٠", std::nullopt},
        // Steam launcher links.
        {"steam://rungameid/620", Expected{GameStore::steam, "620"}},
        {"STEAM://Run/620", Expected{GameStore::steam, "620"}},
        {"steam://install/620/", Expected{GameStore::steam, "620"}},
        {"steam://store//620", Expected{GameStore::steam, "620"}},
        {"steam://open/620", std::nullopt},
        {"steam://rungameid/620x", std::nullopt},
        {"steam://rungameid/0", std::nullopt},
        {"steam://rungameid", std::nullopt},
        {"steam://rungameid/620;calc.exe", std::nullopt},
        {"steam://rungameid/620 -silent", std::nullopt},
        {"steam://rungameid/620\n-applaunch", std::nullopt},
        // Epic launcher links.
        {"com.epicgames.launcher://store/product/Fortnite", Expected{GameStore::epic, "fortnite"}},
        {"COM.EPICGAMES.LAUNCHER://store/p/rocket-league/home", Expected{GameStore::epic, "rocket-league"}},
        {"com.epicgames.launcher://store/offers/fortnite", std::nullopt},
        {"com.epicgames.launcher://store/product/fort_nite", std::nullopt},
        {"com.epicgames.launcher://apps/fn%3Aid%3AFortnite?action=launch", std::nullopt},
        // Web links.
        {"store.steampowered.com/app/620/Portal_2/", Expected{GameStore::steam, "620"}},
        {"https://store.steampowered.com/app/620/Portal_2/?snr=1_7_7_230_150_1&curator=1#reviews",
         Expected{GameStore::steam, "620"}},
        {"http://STORE.steampowered.com/APP/620", Expected{GameStore::steam, "620"}},
        {"https://steamcommunity.com/app/620/discussions/", Expected{GameStore::steam, "620"}},
        {"https://www.steamcommunity.com/app/620", Expected{GameStore::steam, "620"}},
        {"https://steamdb.info/app/620/charts/", Expected{GameStore::steam, "620"}},
        {"https://store.steampowered.com/app/", std::nullopt},
        {"https://store.steampowered.com/bundle/620", std::nullopt},
        {"https://store.steampowered.com/app/620abc", std::nullopt},
        {"https://store.steampowered.com/app/%36%32%30", Expected{GameStore::steam, "620"}},
        {"https://store.epicgames.com/en-US/p/SomeGame", Expected{GameStore::epic, "somegame"}},
        {"https://www.epicgames.com/store/en-US/product/some-game/home", Expected{GameStore::epic, "some-game"}},
        {"https://epicgames.com/store/product/a/p/b", Expected{GameStore::epic, "b"}},
        {"https://store.epicgames.com/p", std::nullopt},
        {"https://store.epicgames.com/p/-game", std::nullopt},
        {"https://store.epicgames.com/p/game-", Expected{GameStore::epic, "game-"}},
        {"https://store.epicgames.com/p/game.name", std::nullopt},
        {"https://store.epicgames.com/p/" + std::string(100, 'a'), Expected{GameStore::epic, std::string(100, 'a')}},
        {"https://store.epicgames.com/p/" + std::string(101, 'a'), std::nullopt},
        {"https://store.epicgames.com/p/some-game?lang=de&x=\"1\"", std::nullopt},
        {"https://store.epicgames.com/p/some-game?lang=de&page=2", Expected{GameStore::epic, "some-game"}},
        {"https://store.epicgames.com/app/620", std::nullopt},
        {"https://store.steampowered.com/p/some-game", std::nullopt},
        {"https://example.com/app/620", std::nullopt},
        {"https://store.steampowered.com.evil.example/app/620", std::nullopt},
        {"https://evil.example/?u=https://store.steampowered.com/app/620", std::nullopt},
        {"https://user@store.steampowered.com/app/620", Expected{GameStore::steam, "620"}},
        // Blanks, quotes and line breaks inside the text.
        {"https://store.steampowered.com/app/620 /Portal", std::nullopt},
        {"\"https://store.steampowered.com/app/620/\"", std::nullopt},
        {"https://store.steampowered.com/app/620\nhttps://store.steampowered.com/app/400", std::nullopt},
        {"'620'", std::nullopt},
        {"Epic Games Store: some-game", std::nullopt},
        {"Steam app 620", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto link = StoreGameLink::parse(text);
        // Stops the test on a mismatch, because the lines below dereference both optionals. Once
        // the two agree, an empty link means that an empty result was expected, and the loop moves
        // on.
        ASSERT_EQ(link.has_value(), expected.has_value()) << text;
        if (!link)
            continue;
        EXPECT_EQ(link->store(), expected->store) << text;
        EXPECT_EQ(link->id(), expected->id) << text;
    }
}

TEST(StoreGameLink, AddressAndSummaryAreBuiltFromTheCheckedID) {
    // Blanks, page title and query are all dropped; only "620" is carried into the address and the
    // summary.
    const auto steam = StoreGameLink::parse(" https://store.steampowered.com/app/620/Portal_2/?snr=1 ");
    ASSERT_TRUE(steam);
    EXPECT_EQ(steam->address(), "steam://install/620");
    EXPECT_EQ(steam->summary(), "Steam app 620");
    // The built address must itself parse to an equal link, so the output format has to stay
    // within what the parser accepts.
    EXPECT_EQ(StoreGameLink::parse(steam->address()), steam);

    // The language folder, the query and the fragment are ignored, and "Some-Game" becomes
    // "some-game" before the address is built.
    const auto epic = StoreGameLink::parse("https://store.epicgames.com/de/p/Some-Game?x=1#top");
    ASSERT_TRUE(epic);
    EXPECT_EQ(epic->address(), "com.epicgames.launcher://store/product/some-game");
    EXPECT_EQ(epic->summary(), "Epic Games Store: some-game");
    EXPECT_EQ(StoreGameLink::parse(epic->address()), epic);
    // The summary is meant for display: its blanks and wording make the parser refuse it, unlike
    // the address.
    EXPECT_FALSE(StoreGameLink::parse(epic->summary()));
    EXPECT_NE(steam, epic);
}

} // namespace
} // namespace nuvik
