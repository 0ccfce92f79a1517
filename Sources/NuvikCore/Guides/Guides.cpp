/*
 * Turns the terms of use and the graphics tips into lists of sections, then renders them as
 * Markdown or as HTML pages for the installer. The two Markdown renderers share one header and one
 * section formatter, and each passes its own heading style. On the HTML side text is escaped
 * first, bold marks become elements second and the finished body is wrapped last; that order has
 * to hold. Wording follows the host through HostWords: the terms keep two finished lists and pick
 * one per call, while the graphics steps are built afresh. Reading the installer's record of the
 * accepted version uses none of these texts.
 */
#include "NuvikCore/Guides/Guides.h"

#include <charconv>
#include <system_error>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/Rosetta.h"
#include "NuvikCore/Platform/HostWords.h"
#include "NuvikCore/Platform/SystemPaths.h"

namespace nuvik {

namespace {

constexpr std::string_view guidesHeader =
    "<!-- Generated from Sources/NuvikCore/Guides/Guides by `zorirevi write-docs docs`. Edit that file instead. -->";

// Puts one blank line between paragraphs and nothing before the first or after the last, so the
// caller decides what surrounds the text. An empty list gives an empty string.
std::string joinParagraphs(const std::vector<std::string>& paragraphs) {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i)
            out += "\n\n";
        out += paragraphs[i];
    }
    return out;
}

// Sections numbered from 1 under `heading(number, title)`; the document's shared Markdown shape.
template <class Heading> std::string sectionsMarkdown(const std::vector<GuideSection>& sections, Heading heading) {
    std::string out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // Starts with a newline because the text before it, the intro or the previous section,
        // already ended with one; together they make the blank line above a heading.
        out += "\n" + heading(i + 1, sections[i].title) + "\n\n" + joinParagraphs(sections[i].paragraphs) + "\n";
    }
    return out;
}

} // namespace

// MARK: Terms

const std::vector<GuideSection>& Terms::sections() {
    // Initialised on the first call only, which C++ makes thread-safe, and constant from then on,
    // so callers can keep the returned reference. Section numbers in the renderings come from the
    // position here, so inserting or moving an entry renumbers those after it.
    static const std::vector<GuideSection> list = {
        {"app.badge",
         "What Nuvik is",
         {"Nuvik runs Windows games and programs on your Mac using Wine, DXMT and other open-source components. "
          "Nuvik provides no games: you bring your own.",
          "Nuvik is an independent project. It is not affiliated with, endorsed by or sponsored by CodeWeavers, "
          "Apple, Microsoft, Valve, Epic Games, Electronic Arts, Ubisoft, GOG, Blizzard, NVIDIA or any game "
          "publisher. Their names appear only to describe compatibility."}},
        {"doc.text",
         "Licences",
         {"Nuvik's source code is available under the licence in its repository.",
          "The game engine and the components Nuvik downloads carry their own licences, listed under "
          "**Open-Source Licences** in the Help menu. Nothing in these terms limits the rights those licences "
          "give you."}},
        {"gamecontroller",
         "Your games",
         {"Use Nuvik only with games and software you have the right to use. Nuvik does not remove copy "
          "protection or DRM, and you must not use it to run pirated software.",
          "Each game's own licence and terms still apply when you play it with Nuvik."}},
        {"bag",
         "Game stores and accounts",
         {"Store apps such as Steam run in Nuvik like any other Windows program. You sign in inside the store's "
          "own window; Nuvik never sees, stores or sends your password.",
          "Each store's own terms apply to your account and to what you buy there."}},
        {"hand.thumbsup",
         "Acceptable use",
         {"Do not use Nuvik to infringe copyright, to get around copy protection, to cheat in online games, or to "
          "evade the rules or filters of a network you use."}},
        {"network",
         "Online games and anti-cheat",
         {"Some anti-cheat systems do not work under Wine. Playing online is at your own risk, and the authors of "
          "Nuvik are not responsible if a game or service bans your account.",
          "On school and workplace networks, Nuvik tells you when a store is blocked. It never tries to get round "
          "a network filter."}},
        {"arrow.down.circle",
         "Downloads from other publishers",
         {"With your permission, Nuvik downloads the game engine from its release site, the Visual C++ runtime "
          "from Microsoft, Wine Mono from WineHQ, Rosetta 2 from Apple, and store apps (Steam, Epic Games "
          "Launcher, EA app, Ubisoft Connect, GOG Galaxy, Battle.net) from their publishers. Each comes under its "
          "own terms.",
          "The game engine, the Visual C++ runtime and Wine Mono are checked against a published checksum before "
          "they are used. Store apps are fetched over HTTPS from their publishers only, and a download that ends "
          "up anywhere else is refused."}},
        {"hand.raised",
         "Privacy",
         {"Nuvik has no analytics, collects no personal data and needs no account.",
          "Logs and diagnostic reports stay on your Mac. Reports remove your home folder path and anything that "
          "looks like a password or token before you share them.",
          "Nuvik connects to the internet only for the downloads above, the list of game engine releases, and the "
          "store reachability checks (the stores' sign-in servers and Apple's connectivity page). None of these "
          "sends anything about you.",
          "Games themselves may connect to the internet, and macOS asks for your permission before a game "
          "searches your local network."}},
        {"lock.shield",
         "Running Windows programs",
         {"Windows programs run with your normal user permissions, inside their own environment. Nuvik asks "
          "before a program runs for the first time and never gives it administrator rights."}},
        {"exclamationmark.triangle",
         "No warranty",
         {"Nuvik is provided **as is**, without warranty of any kind. Games may not start, may run slower or "
          "faster than expected, may crash or may lose progress. Keep backups of your saved games."}},
        {"scalemass",
         "Limitation of liability",
         {"As far as the law allows, the authors of Nuvik are not liable for any damage or loss from using it, "
          "including lost data, lost game progress or actions taken against your accounts.",
          "Nothing in these terms takes away rights you have under consumer-protection law."}},
        {"envelope",
         "Contact",
         {"Questions about these terms, the licences or trademarks go to an issue in Nuvik's source repository, "
          "linked from the website you downloaded Nuvik from."}},
        {"arrow.triangle.2.circlepath",
         "Changes",
         {"These terms may change in a later version of Nuvik. When they change in a way that matters, Nuvik shows "
          "them again and asks you to accept them."}},
    };
    // The same terms in the words that are true off a Mac.
    static const std::vector<GuideSection> here = [] {
        // Works on a copy so that the Mac list stays as written. Only paragraphs are passed on for
        // rewording; titles and symbols are the same in both lists.
        std::vector<GuideSection> copy = list;
        for (GuideSection& section : copy) {
            for (std::string& paragraph : section.paragraphs) {
                // Made once, so it reads the counterparts rather than the host of the moment.
                paragraph = std::string(HostWords::counterpart(paragraph));
            }
        }
        return copy;
    }();
    // The host is asked on each call, although both lists are built on the first one whichever
    // host it is. A caller that keeps the reference keeps the list picked at that moment.
    return HostWords::macHost() ? list : here;
}

std::filesystem::path Terms::installerRecord() { return SystemPaths::acceptedTermsRecord(); }

std::string Terms::markdown() {
    std::string out(guidesHeader);
    out += "\n\n# " + std::string(title) + "\n\n";
    out += "_Version " + std::to_string(version) + ", last updated " + std::string(updated) + "_\n\n";
    out += std::string(intro) + "\n";
    out += sectionsMarkdown(sections(),
                            [](std::size_t n, const std::string& t) { return "## " + std::to_string(n) + ". " + t; });
    return out;
}

// Works with two views of the same text: digits loses its sign for the character check, while text
// keeps a minus for the conversion. For "3" and a newline both become "3" and the result is 3. For
// "-3" digits is "3" but text stays "-3", so a caller can receive a negative number.
std::optional<long long> Terms::acceptedByInstaller(const std::filesystem::path& record) {
    auto bytes = readWholeFile(record);
    if (!bytes || !UnicodeText::isWellFormedUTF8(*bytes))
        return std::nullopt;
    std::string_view text = UnicodeText::trimWhitespaceAndNewlines(*bytes);
    std::string_view digits = text;
    // At most one sign is removed. In "+-3" the plus goes, the minus stays in front and the digit
    // loop below turns the text down.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // Catches an empty or blank record and a lone sign. It also guarantees that text is not empty,
    // which text.front() further down relies on.
    if (digits.empty())
        return std::nullopt;
    // Only ASCII digits pass, so "3.0", "3 beta" and "0x3" give nothing instead of a number taken
    // from their start.
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // from_chars takes a "-" but not a "+".
    if (text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // After the digit check the failure left is overflow: "9223372036854775808", one above the
    // largest 64-bit value, sets ec and gives nothing. Leading zeros are accepted, so "003" is 3.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// MARK: Installer pages

std::string InstallerPages::escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the ampersand of an entity just written is not escaped a second
    // time. Going byte by byte works for UTF-8, where the bytes of a multi-byte character never
    // equal these three ASCII characters.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Splits the escaped text at the "**" marks and flips bold after each one. "a **b** c" splits into
// "a ", "b" and " c", and only "b" becomes bold. The marks are dropped even when unpaired: "a **b"
// comes out as "a b".
std::string InstallerPages::inlineHTML(std::string_view paragraph) {
    // Escaping has to come before the tags are added, or it would escape those too. It neither
    // adds nor removes asterisks, so the marks are still found afterwards.
    const std::string escaped = escapeHTML(paragraph);
    std::string out;
    std::size_t start = 0;
    bool bold = false;
    for (;;) {
        const std::size_t mark = escaped.find("**", start);
        const std::string piece = escaped.substr(start, mark == std::string::npos ? std::string::npos : mark - start);
        if (mark == std::string::npos) {
            // The last piece has no closing mark, so an odd number of marks leaves it plain.
            out += piece;
            break;
        }
        out += bold ? "<b>" + piece + "</b>" : piece;
        bold = !bold;
        // Steps over the two asterisks. When the text ends in a mark, start equals the length;
        // find() then reports nothing and substr() returns an empty string rather than throwing,
        // so the loop ends normally.
        start = mark + 2;
    }
    return out;
}

// Escapes the title, which is plain text, but inserts the body unchanged, since it already holds
// HTML. Callers must therefore escape the text they put into the body, as the pages below do with
// escapeHTML() or inlineHTML().
std::string InstallerPages::page(std::string_view title, std::string_view body) {
    std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escapeHTML(title) + "</title>";
    out += "<style>"
           "body{font-family:-apple-system,sans-serif;font-size:13px;line-height:1.45;color:#1d1d1f}"
           "h1{font-size:18px}"
           "h2{font-size:14px;margin-top:1.2em}"
           ".note{background:rgba(128, 128, 128, 0.14);border-left:3px solid #8e8e93;padding:6px 10px}"
           "@media (prefers-color-scheme: dark){body{color:#f5f5f7}a{color:#e5e5ea}}"
           "</style>";
    out += "</head><body>\n";
    out += body;
    out += "\n</body></html>\n";
    return out;
}

std::string InstallerPages::welcome() {
    // to_chars writes no terminating zero, so the string is built from the start and end pointers.
    // It also ignores the locale: 3.0 with one fixed decimal is "3.0" and not "3,0" anywhere,
    // which makes the text "3.0 GB".
    char size[16];
    auto [end, ec] = std::to_chars(size, size + sizeof size, 3.0, std::chars_format::fixed, 1);
    (void)ec;
    const std::string gigabytes = std::string(size, end) + " GB";
    std::string body = "<h1>Welcome to Nuvik</h1>\n";
    body += "<p>" + inlineHTML("Nuvik plays Windows games on your Mac.") + "</p>\n";
    body += "<p>This installer:</p>\n<ol>\n";
    for (const char* item :
         {"checks that your Mac runs macOS 14 or later on Apple silicon, or on Intel with Compatibility graphics;",
          "puts Nuvik in your Applications folder;",
          "installs Rosetta 2 from Apple if it is missing, because the game engine needs it."}) {
        body += "<li>" + inlineHTML(item) + "</li>\n";
    }
    body += "</ol>\n";
    body += "<p>" +
            inlineHTML("Nuvik then opens, and one click downloads the game engine and the Windows components "
                       "(Visual C++ from Microsoft, .NET support from WineHQ). Please keep about " +
                       gigabytes + " free for them.") +
            "</p>\n";
    body += "<p>" +
            inlineHTML("Nuvik is free and open source. It is not affiliated with CodeWeavers, Apple, Microsoft, "
                       "Valve, Epic Games or any other game store or publisher.") +
            "</p>\n";
    return page("Welcome to Nuvik", body);
}

std::string InstallerPages::license() {
    // Escaped once and used twice, as the link target and as its visible text. escapeHTML() leaves
    // quotes alone, so the address must not hold a double quote, which would end the href
    // attribute early.
    const std::string licence = escapeHTML(Rosetta::licenceURL());
    std::string body = "<h1>" + escapeHTML(Terms::title) + "</h1>\n";
    body += "<p><i>Version " + std::to_string(Terms::version) + ", last updated " + escapeHTML(Terms::updated) +
            "</i></p>\n";
    body += "<p class=\"note\"><b>Rosetta 2:</b> if Rosetta 2 is missing, this installer installs it from Apple. "
            "By agreeing, you also accept Apple's licence for Rosetta 2: <a href=\"" +
            licence + "\">" + licence + "</a>.</p>\n";
    body += "<p>" + inlineHTML(Terms::intro) + "</p>\n";
    const auto& sections = Terms::sections();
    // Numbers the sections by position from 1, as the Markdown rendering does, so a section has
    // the same number in both. Titles get no inlineHTML(), so bold marks in them would show as
    // asterisks.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        body += "<h2>" + std::to_string(i + 1) + ". " + escapeHTML(sections[i].title) + "</h2>\n";
        for (const auto& p : sections[i].paragraphs)
            body += "<p>" + inlineHTML(p) + "</p>\n";
    }
    return page(Terms::title, body);
}

std::string InstallerPages::conclusion() {
    std::string body = "<h1>Nuvik is installed</h1>\n";
    for (const char* paragraph :
         {"Nuvik opens now. Click **Install Everything** to download the game engine and the Windows components, "
          "then add your first game.",
          "Anything that could not be installed (for example Rosetta 2 without an internet connection) is offered "
          "again on Nuvik's **Setup** page.",
          "For the best performance, see **Which should I choose?** on any game's page."}) {
        body += "<p>" + inlineHTML(paragraph) + "</p>\n";
    }
    return page("Nuvik is installed", body);
}

// MARK: Graphics guide

std::vector<GuideSection> GraphicsGuide::steps(std::optional<int> displayRefreshRate) {
    const std::string ratePhrase = displayRefreshRate
                                       ? "up to " + std::to_string(*displayRefreshRate) + " FPS on your display"
                                       : std::string("up to its refresh rate");
    // An unknown rate counts as not slow and so gets the sentence with the measured frame rates.
    // 60 is slow and 61 is not, which matches the test for the Battery Saver step below.
    const bool slowDisplay = displayRefreshRate && *displayRefreshRate <= 60;
    const std::string testSentence =
        slowDisplay ? "In Nuvik's GPU test, a lower resolution scaled up with MetalFX ran about 50% faster than full "
                      "resolution: room for a heavy game to hold a steady 60 FPS."
                    : "In Nuvik's GPU test, rendering at 1200 \u00D7 778 and scaling up with MetalFX ran at 137 to 172 "
                      "FPS, against 91 FPS at full resolution.";

    std::vector<GuideSection> steps;
    steps.push_back({"gauge.with.dots.needle.50percent",
                     "Start with Balanced",
                     {"Every game starts in **Balanced**: it runs as smoothly as your display allows, " + ratePhrase +
                          ", and Nuvik paces the frames evenly. Play for a few minutes first. Most games need nothing "
                          "else.",
                      "The first minutes of a new game can stutter while its shaders are prepared. This gets better "
                      "as you play, and again on the next start."}});
    steps.push_back({"powerplug",
                     "Plug in and play in fullscreen",
                     {HostWords::string("Plug your Mac in and turn off Low Power Mode: on battery, macOS can slow the "
                                        "graphics down."),
                      HostWords::string("Play in fullscreen, so that macOS turns on Game Mode.")}});
    steps.push_back({"slider.horizontal.3",
                     "Lower the heavy settings in the game",
                     {HostWords::string("In the game's graphics options, lower shadows, volumetric fog and clouds, "
                                        "ambient occlusion, motion blur and ray tracing first. Textures can usually "
                                        "stay high if your Mac has 16 GB of memory or more."),
                      "Set the game's own frame-rate limit to Unlimited or to your display's refresh rate. Nuvik "
                      "already limits the game to what your display can show."}});
    steps.push_back({"eye",
                     HostWords::string("Still slow? Lower the resolution and choose Sharp"),
                     {HostWords::string("Pick about half your screen's resolution in the game (for example 1512 "
                                        "\u00D7 982 on a 14-inch MacBook Pro) and choose **Sharp** in Nuvik. Apple's "
                                        "MetalFX then scales the picture back up to the full Retina resolution."),
                      HostWords::string(testSentence + " Sharp on its own, at full resolution, costs about 2 "
                                                       "milliseconds per frame, so use it together with a lower "
                                                       "resolution."),
                      HostWords::string("Where a game offers DLSS, you can try it instead: Nuvik passes it to Apple's "
                                        "MetalFX. Don't use DLSS and Sharp together.")}});
    // The step is left out on a known display of 60 Hz or less, where Balanced already stays
    // within 60 FPS. Rates of 60, 120 and none give five, six and six steps.
    if (!displayRefreshRate || *displayRefreshRate >= 61) {
        GuideSection battery{"battery.75percent",
                             "On battery, choose Battery Saver",
                             {HostWords::string("**Battery Saver** limits the game to 60 FPS. The Mac stays cooler "
                                                "and quieter and the battery lasts longer. Most single-player games "
                                                "still feel smooth at 60.")}};
        // Without a known display the text has to suit a reader at 60 Hz too, who will not find
        // the choice, so it says when the choice appears. battery is not const because of this
        // late addition.
        if (!displayRefreshRate) {
            battery.paragraphs.push_back(HostWords::string("It appears on Macs whose display runs faster than 60 Hz. "
                                                           "On a 60 Hz display, Balanced already runs at 60."));
        }
        steps.push_back(std::move(battery));
    }
    // Added last so that it closes the list with or without the battery step, as number 5 or 6.
    steps.push_back({"wrench.and.screwdriver",
                     "If the game won't start or looks wrong",
                     {"Check the game's page first: Nuvik lists the problems it found there, often with a one-click "
                      "fix such as installing a missing Windows component.",
                      "For a black screen, missing textures or a crash at start, turn on **Compatibility mode**, a "
                      "slower, older renderer that some games need. If it doesn't help, turn it off again."}});
    return steps;
}

std::string GraphicsGuide::markdown() {
    std::string out(guidesHeader);
    out += "\n\n# " + std::string(title) + "\n\n";
    out += std::string(intro) + "\n";
    // No rate is passed because the document is written for no particular screen. It therefore
    // gets all six steps, the wording without a frame rate and the extra battery paragraph.
    out += sectionsMarkdown(steps(std::nullopt), [](std::size_t n, const std::string& t) {
        return "## Step " + std::to_string(n) + ": " + t;
    });
    return out;
}

} // namespace nuvik
