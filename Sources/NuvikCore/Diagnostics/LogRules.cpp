/*
 * Turns one line of a Wine log into a worded finding, by way of a fixed table of regular
 * expressions. The table is built on first use: each entry compiles its pattern, keeps lower-case
 * screening texts beside it, and holds a function that words the match from its capture groups.
 * Where a pattern has slow branches that can be dropped, the shorter patterns are compiled at the
 * same time, so none has to be built while a log is read. The missing-DLL and crash rules hand
 * their wording to functions that can also be called alone, and these choose by DLL name or by
 * what the crash line contains. Paths quoted by Wine are unescaped before they are shown.
 */
#include "NuvikCore/Diagnostics/LogRules.h"

#include <stdexcept>
#include <string>

#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/HostWords.h"
#include "NuvikCore/Wine/CustomDLLs.h"

namespace nuvik::DiagnosticService {

namespace {

using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;
using Groups = std::vector<std::string>;

// Group numbers here start at 0 for the first capture group, one less than in the pattern. A
// missing index gives a shared empty string, so the wording functions need no size checks. The
// reference is good only while the vector it came from lives.
const std::string& group(const Groups& groups, std::size_t index) {
    static const std::string empty;
    return index < groups.size() ? groups[index] : empty;
}

// The comparison is exact, so callers lower-case the text first and write the prefixes in lower
// case.
bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (auto prefix : prefixes) {
        if (text.starts_with(prefix))
            return true;
    }
    return false;
}

// The last path component by the platform's rules: the text after the last "/", or the whole text.
std::string lastPathComponent(const std::string& path) {
    std::string_view view = path;
    // Trailing slashes go first, or "/a/b/" would give an empty name instead of "b". The size test
    // leaves one character standing, so "//" shrinks to "/" and is caught by the next check.
    while (view.size() > 1 && view.ends_with('/'))
        view.remove_suffix(1);
    if (view == "/")
        return "/";
    const auto slash = view.rfind('/');
    return std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
}

// Counts code points in UTF-8 by skipping continuation bytes, those of the form 10xxxxxx. "é" is
// the bytes C3 A9 and counts as 1, because A9 is a continuation byte.
std::size_t codePointCount(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// Writes the shortest UTF-8 form: one byte below 0x80, then two, three or four, with six bits in
// each byte after the first. For é (0xE9) the lead is 0xC0 | 3 = C3 and the second byte is 0x80 |
// 0x29 = A9. Surrogates are not checked here, so the caller must replace them beforehand.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The UTF-16 unit that Wine writes as a backslash and four hex digits, read from `at`, if there is one.
std::optional<char16_t> hexUnit(std::string_view text, std::size_t at) {
    // All four digits must be present; a shorter tail is not an escape. This also keeps the loop
    // below inside the text.
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        // One character that isn't a hex digit rejects the whole run, so the caller leaves the
        // backslash as ordinary text.
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    // Four hex digits give at most 0xFFFF, so the cast loses nothing.
    return static_cast<char16_t>(value);
}

} // namespace

// Walks the text once, and each branch leaves `i` on the last character it used, since the loop
// adds one more. The two-character escapes and the hex form cannot be confused, because n, r and t
// are not hex digits.
std::string fromWineDebugString(std::string_view text) {
    std::string out;
    // The output never outgrows the input: a five-character hex escape becomes at most three
    // bytes, and a ten-character pair becomes four.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it is. The test also
        // makes the read of the next character valid.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == '\\' || next == '"' || next == '\'') {
            out += next;
            ++i;
        } else if (next == 'n' || next == 'r' || next == 't') {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
            ++i;
        } else if (const auto unit = hexUnit(text, i + 1)) {
            char32_t c = *unit;
            // Four more steps reach the last hex digit, and the loop's own step then moves past
            // the escape.
            i += 4;
            // A surrogate pair is written as two escapes.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] == '\\') {
                // The second unit must be a low surrogate. If it isn't, nothing more is consumed,
                // and that escape is decoded on its own in the next round.
                if (const auto low = hexUnit(text, i + 2); low && *low >= 0xDC00 && *low < 0xE000) {
                    // Each half carries ten bits. For \d83d\de00 this is 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
                    i += 5;
                }
            }
            // A surrogate still left here had no partner. UTF-8 has no valid form for it, so the
            // replacement character stands in and the output remains valid UTF-8.
            appendUTF8(out, c >= 0xD800 && c < 0xE000 ? U'\uFFFD' : c);
        } else {
            // Only the backslash is copied; the character after it is handled in the next round
            // like any other.
            out += text[i];
        }
    }
    return out;
}

namespace {

// suggestionWithoutFixes looks for this exact text inside a finished suggestion, so crash wording
// must include it whole and unaltered for the swap to work.
constexpr std::string_view crashSuggestion =
    "Nuvik's fixes below are in the order most likely to help. If none does, export a diagnostic report from "
    "Advanced → Diagnostics; nothing is sent anywhere.";
constexpr std::string_view crashSuggestionWithoutFixes =
    "If the game still crashes, export a diagnostic report from Advanced → Diagnostics; nothing is sent anywhere.";

// Case is ignored for the whole table, which is why the screening texts are written in lower case
// while the patterns keep the spelling of the log. A pattern that needs exact case somewhere must
// switch it on locally with (?-i:...).
std::shared_ptr<const icu::RegexPattern> compile(std::string_view source) {
    return UnicodeText::constantPattern(source, UREGEX_CASE_INSENSITIVE);
}

// Cuts the first occurrence of a branch out of a pattern. The branch brings its own leading "|",
// so it cannot be the first alternative: "(a|b.*c)" without "|b.*c" leaves the valid "(a)". The
// branch should hold no capture group, or later groups would change number in the shortened
// pattern.
std::string removing(std::string_view source, std::string_view branch) {
    const auto at = source.find(branch);
    // The rules are constants: a branch missing from its pattern is a defect of the program.
    if (at == std::string_view::npos)
        throw std::logic_error("log rule branch not in its pattern: " + std::string(branch));
    std::string out(source.substr(0, at));
    out += source.substr(at + branch.size());
    return out;
}

// Compiles the pattern and one variant for each combination of dropped branches. The rule keeps
// views of `source` and of the screening texts, not copies, so these must be string literals or
// live as long as the table.
Rule makeRule(Kind kind, Severity severity, std::vector<DiagnosticFix> fixes, std::string_view source,
              std::vector<Rule::Needs> needs, std::function<RuleTexts(const Groups&, const std::string&)> make) {
    Rule rule{kind, severity, std::move(fixes), compile(source), std::move(make), source, std::move(needs), {}};
    std::vector<std::string_view> branches;
    // Reads the list from the rule, since the parameter has been moved from. The order of the
    // entries that have a branch decides which mask bit belongs to which: the first one is bit 0.
    for (const auto& need : rule.needs) {
        if (!need.branch.empty())
            branches.push_back(need.branch);
    }
    // Two branches give four variants, and each further branch doubles the number of compiled
    // patterns, so branches are worth naming only where the retry cost is real.
    const std::size_t count = std::size_t{1} << branches.size();
    rule.variants.reserve(count);
    // Mask 0 drops nothing and shares the pattern already compiled, so the loop starts at 1.
    rule.variants.push_back(rule.pattern);
    for (std::size_t mask = 1; mask < count; ++mask) {
        std::string text(source);
        for (std::size_t i = 0; i < branches.size(); ++i) {
            // Branches are found by their text, not by position, so taking one out doesn't disturb
            // the search for the next. With two branches, mask 3 removes both.
            if (mask & (std::size_t{1} << i))
                text = removing(text, branches[i]);
        }
        rule.variants.push_back(compile(text));
    }
    return rule;
}

// Fixed texts: the make function ignores the match. They are read for the host at each match, since
// the table outlives any one host reading.
std::function<RuleTexts(const Groups&, const std::string&)>
fixed(std::string_view title, std::string_view detail, std::string_view suggestion, std::string_view subject) {
    // The lambda copies the views but not the characters, so the arguments must be literals. Title
    // and subject are used as written; only detail and suggestion go through HostWords.
    return [=](const Groups&, const std::string&) {
        return RuleTexts{std::string(title), std::string(HostWords::textIfListed(detail)),
                         std::string(HostWords::textIfListed(suggestion)), std::string(subject)};
    };
}

// One call describes one way to match. Several texts in a call must all occur, in that order;
// alternatives go into separate calls.
Rule::Needs need(std::initializer_list<std::string_view> inOrder, std::string_view branch = {}) {
    return Rule::Needs{std::vector<std::string_view>(inOrder), branch};
}

// When a rule's pattern gains an alternative, its list of needs must gain an entry too, or ASCII
// lines that match only the new alternative would be screened out. The needs are plain text,
// without the pattern's escapes.
std::vector<Rule> buildRules() {
    std::vector<Rule> table;
    table.reserve(19);

    // The first group is the waiting thread and the second the one that holds the lock. A line
    // with "wait timed out in thread 0024, blocked by 00f8" names 0024 as stuck and 00f8 as the
    // holder.
    table.push_back(makeRule(
        Kind::freeze, Severity::warning, {}, R"re(wait timed out in thread ([0-9a-f]+), blocked by ([0-9a-f]+))re",
        {need({"wait timed out in thread ", ", blocked by "})}, [](const Groups& g, const std::string&) {
            return RuleTexts{
                "A thread was stuck waiting on a lock",
                "Windows thread " + group(g, 0) + " waited more than 5 seconds for a lock held by thread " +
                    group(g, 1) + ". If the picture stopped changing (the cursor may still move), the game froze here.",
                "Nuvik saved a backtrace of every thread to a “-threads” file in the Logs folder; it shows where each "
                "thread was waiting. Keep it with the log for a bug report. Nothing is sent anywhere.",
                "lock"};
        }));

    table.push_back(makeRule(
        Kind::runtimeLimitation, Severity::warning, {},
        R"re(class \{317df618-5e5a-468a-9f15-d827a9a08162\} not registered)re",
        {need({"class {317df618-5e5a-468a-9f15-d827a9a08162} not registered"})},
        fixed("Videos cannot play in this runtime",
              "The game tried to open an MP4 video through Media Foundation, but Wine's video decoders (winegstreamer) "
              "are not available. Menus with video backgrounds stay blank and cutscenes are skipped or black.",
              "Use a Nuvik runtime with video support (nuvikctl runtimes shows “Video (GStreamer): yes”), or run "
              "scripts/patch-wine-runtime on this one. Nuvik adds the decoders to existing environments on the next "
              "launch.",
              "gstreamer")));

    // The first group is the DLL's name and the second the quoted path of the program that needs
    // it. Only the path is unescaped. The title keeps the log's spelling, while the subject is
    // lower-cased, so MSVCP140.dll and msvcp140.dll give the same subject.
    table.push_back(makeRule(
        Kind::missingDLL, Severity::error, {}, R"re(Library (\S+\.dll) \(which is needed by L?"([^"]+)"\) not found)re",
        {need({"library ", ".dll (which is needed by ", "\") not found"})}, [](const Groups& g, const std::string&) {
            const auto& dll = group(g, 0);
            return RuleTexts{"Missing DLL: " + dll,
                             lastPathComponent(fromWineDebugString(group(g, 1))) + " needs a Windows file called " +
                                 dll +
                                 " that isn't in this game's environment, so Windows stopped it before it could start.",
                             missingDLLAdvice(dll), UnicodeText::lowercased(dll)};
        }));

    table.push_back(makeRule(
        Kind::rosettaMissing, Severity::error, {}, "Bad CPU type in executable", {need({"bad cpu type in executable"})},
        fixed("Rosetta 2 is not installed",
              "The Wine runtime is an x86_64 build and macOS cannot run it without Rosetta 2.",
              "Open Setup and click Install Rosetta, or run `softwareupdate --install-rosetta` in Terminal, then try "
              "again.",
              "rosetta")));

    // The outer group captures whichever alternative matched, and the detail quotes it, so the
    // reader sees which core part failed to load.
    table.push_back(makeRule(
        Kind::runtimeBroken, Severity::error, {},
        R"re((could not load ntdll|could not load kernel32\.dll|wine: failed to initialize))re",
        {need({"could not load ntdll"}), need({"could not load kernel32.dll"}), need({"wine: failed to initialize"})},
        [](const Groups& g, const std::string&) {
            return RuleTexts{"Wine runtime is broken or incomplete",
                             "Wine could not load its core libraries (" + group(g, 0) + ").",
                             "Quit and reopen Nuvik (it clears Wine's old links on each start), then try again. If it "
                             "keeps happening, reinstall the game engine from Setup.",
                             "core"};
        }));

    table.push_back(makeRule(
        Kind::badPath, Severity::error, {}, "wine: could not open working directory",
        {need({"wine: could not open working directory"})},
        fixed(
            "Game folder path is too long for Windows",
            "Windows programs cannot use folder paths longer than 260 characters, and this game's folder path is "
            "longer.",
            "Move the game folder somewhere with a shorter path, for example a Games folder in your home folder, then "
            "add it again.",
            "pathlength")));

    // The lookahead leaves "could not open working directory" to the rule above, so that line
    // doesn't also yield a missing executable called "working directory".
    table.push_back(makeRule(
        Kind::badPath, Severity::error, {},
        // The wide-string "L" is taken only before a quote and only as a capital, so a path that starts
        // with an l keeps its first letter.
        R"re(wine: (cannot find|could not open|failed to open) (?!working directory)(?:(?-i:L)?['"]+)?([^'"]+)['"]*)re",
        {need({"wine: cannot find "}), need({"wine: could not open "}), need({"wine: failed to open "})},
        [](const Groups& g, const std::string&) {
            // The first group is Wine's verb phrase and the second the path. For L"C:\\g\\a.exe"
            // the detail shows C:\g\a.exe, but the subject keeps the doubled backslashes of the
            // log.
            return RuleTexts{
                "Executable path not found by Wine", "Wine could not open " + fromWineDebugString(group(g, 1)) + ".",
                "Check that the game folder still exists and the selected executable is correct.", group(g, 1)};
        }));

    // The nested alternatives for the two libraries need an entry each, because a screening text
    // is literal and cannot express a choice.
    table.push_back(makeRule(
        Kind::vulkanUnavailable, Severity::warning, {},
        "(vkCreateInstance failed|Failed to load (libvulkan|libMoltenVK)|err:vulkan|No Vulkan|VK_ERROR_INCOMPATIBLE_"
        "DRIVER)",
        {need({"vkcreateinstance failed"}), need({"failed to load libvulkan"}), need({"failed to load libmoltenvk"}),
         need({"err:vulkan"}), need({"no vulkan"}), need({"vk_error_incompatible_driver"})},
        fixed("Vulkan is unavailable",
              "A Vulkan-based graphics path was requested but no working Vulkan driver (MoltenVK) was found.",
              "Switch to WineD3D (OpenGL), or use a runtime that bundles MoltenVK.", "vulkan")));

    // The last entry has two texts with a version number between them. It names no droppable
    // branch: [0-9.]+ stops at the first other character, so it cannot run on through the line as
    // `.*` does.
    table.push_back(makeRule(
        Kind::directX12Unsupported, Severity::warning, {DiagnosticFix::forceDX11, DiagnosticFix::addD3DMetal},
        R"re((D3D12CreateDevice failed|DX12 is not supported|D3D12 is not supported|DX11 feature level 10\.0 is required|feature level [0-9.]+ is not supported))re",
        {need({"d3d12createdevice failed"}), need({"dx12 is not supported"}), need({"d3d12 is not supported"}),
         need({"dx11 feature level 10.0 is required"}), need({"feature level ", " is not supported"})},
        fixed("The game asked for DirectX features this graphics path doesn't have",
              "The game wanted DirectX 12 (or a newer DirectX 11 feature level) and the graphics path it's set to "
              "doesn't provide it, so it stopped.",
              "Unreal Engine games can usually run with DirectX 11 instead. Games that only have DirectX 12 need "
              "Apple's D3DMetal, which you add from the Game Porting Toolkit.",
              "dx12")));

    // A line with "Unhandled exception 0xc000001d" fits both this pattern and that of the general
    // crash rule, which comes later in the table. Moving either one changes which of them comes
    // first for such a line.
    table.push_back(makeRule(
        Kind::illegalInstruction, Severity::error, {DiagnosticFix::advertiseAVX},
        "(Unhandled illegal instruction|Unhandled exception: illegal instruction|exception 0xc000001d)",
        {need({"unhandled illegal instruction"}), need({"unhandled exception: illegal instruction"}),
         need({"exception 0xc000001d"})},
        fixed("The game needs a CPU feature it wasn't offered",
              "The game used a processor instruction (usually AVX) that this Mac only provides through Rosetta 2 when "
              "the game is told it's there. Without it Windows stops the game straight away.",
              "Turn on AVX for this game and start it again. If AVX is already on, the game needs an instruction set "
              "(such as AVX-512) that Rosetta 2 doesn't have.",
              "illegal-instruction")));

    // "Out of video memory" needs its own alternative and screening text, because "out of memory"
    // is not contained in it.
    table.push_back(makeRule(
        Kind::outOfMemory, Severity::error, {DiagnosticFix::turnOffMetalFXUpscaling},
        "(out of memory|Out of video memory|E_OUTOFMEMORY|0xc0000017|not enough memory)",
        {need({"out of memory"}), need({"out of video memory"}), need({"e_outofmemory"}), need({"0xc0000017"}),
         need({"not enough memory"})},
        fixed("The game ran out of memory",
              "The game asked for more memory than was free, and stopped. Games share memory with the graphics on a "
              "Mac, so high texture settings and other open apps both count.",
              "Close other apps (browsers especially), lower the game's texture quality or resolution, then try again.",
              "memory")));

    // The pattern is joined from several literals, and the spaces at their ends are part of it:
    // "device ", "removed " and "reason" become "device removed reason". Losing one would stop
    // that alternative from matching.
    table.push_back(makeRule(
        Kind::graphicsDeviceLost, Severity::error,
        {DiagnosticFix::turnOffMetalFXUpscaling, DiagnosticFix::turnOffDLSS, DiagnosticFix::compatibilityMode},
        "(DXGI_ERROR_DEVICE_REMOVED|DXGI_ERROR_DEVICE_HUNG|DXGI_ERROR_DEVICE_RESET|D3D device being lost|device "
        "removed "
        "reason|GPU crashed or D3D Device Removed)",
        {need({"dxgi_error_device_removed"}), need({"dxgi_error_device_hung"}), need({"dxgi_error_device_reset"}),
         need({"d3d device being lost"}), need({"device removed reason"}), need({"gpu crashed or d3d device removed"})},
        fixed("The graphics stopped responding",
              "The game's graphics work stopped responding (Windows calls this “device removed”), so the game gave up. "
              "This usually comes from one heavy setting or effect, not from the Mac.",
              "Lower the game's graphics settings (ray tracing and the highest presets first) or turn off upscaling, "
              "then try again.",
              "device-lost")));

    // Only the Epic alternative contains `.*`, so it alone is droppable. Its branch text must stay
    // identical to the piece in the pattern, or building the table throws.
    table.push_back(makeRule(
        Kind::storeRequired, Severity::warning, {},
        R"re((SteamAPI_Init\(\) failed|\[S_API FAIL\] SteamAPI_Init|Steam must be running|EOS_Auth|EpicGamesLauncher.*not running))re",
        {need({"steamapi_init() failed"}), need({"[s_api fail] steamapi_init"}), need({"steam must be running"}),
         need({"eos_auth"}), need({"epicgameslauncher", "not running"}, "|EpicGamesLauncher.*not running")},
        fixed("The game wants its store app running",
              "This game checks with its store (Steam or Epic) when it starts, and couldn't reach it, so it closed.",
              "Install the store in Nuvik from Setup, sign in there, and start the game from the store's entry in your "
              "library.",
              "store")));

    // The groups are, from 0: the kind of failure, the access, the address and the exception code.
    // crashTexts reads the access and the address by number, so a new capture group before them
    // would break it. The bare EXCEPTION_ACCESS_VIOLATION alternative fills none of them and gets
    // the general wording.
    table.push_back(makeRule(
        Kind::crash, Severity::error,
        {DiagnosticFix::forceDX11, DiagnosticFix::turnOffDLSS, DiagnosticFix::turnOffMetalFXUpscaling,
         DiagnosticFix::compatibilityMode},
        R"re((?:wine: )?Unhandled (page fault(?: on (read|write|execute) access to (?:0x)?([0-9a-f]+))?|exception (?:0x)?([0-9a-f]{8})|stack overflow|privileged instruction|divide by zero)|EXCEPTION_ACCESS_VIOLATION)re",
        {need({"unhandled page fault"}), need({"unhandled exception "}), need({"unhandled stack overflow"}),
         need({"unhandled privileged instruction"}), need({"unhandled divide by zero"}),
         need({"exception_access_violation"})},
        crashTexts));

    // The title shows the name as the log spells it; the subject is lower-cased so that spelling
    // differences don't produce different subjects.
    table.push_back(makeRule(
        Kind::antiCheat, Severity::error, {}, R"re((EasyAntiCheat|BattlEye|BEService|vgk\.sys|EAC launcher))re",
        {need({"easyanticheat"}), need({"battleye"}), need({"beservice"}), need({"vgk.sys"}), need({"eac launcher"})},
        [](const Groups& g, const std::string&) {
            return RuleTexts{"Anti-cheat detected: " + group(g, 0),
                             HostWords::string("Kernel-level or Windows-only anti-cheat usually blocks Wine on macOS."),
                             "Online modes protected by this anti-cheat are unlikely to work. Offline modes sometimes "
                             "do.",
                             UnicodeText::lowercased(group(g, 0))};
        }));

    // One rule covers two problems, told apart by the matched text. It has two droppable branches
    // and so four variants: mask 1 lacks the msync_init alternative, mask 2 the wineserver one and
    // mask 3 both.
    table.push_back(makeRule(
        Kind::wineserverMismatch, Severity::error, {DiagnosticFix::stopEnvironment},
        "(Server is running with WINEMSYNC but this process is not|msync_init.*bootstrap_look_up|msync: error: client "
        "requested|version mismatch|wineserver.*incompatible)",
        {need({"server is running with winemsync but this process is not"}),
         need({"msync_init", "bootstrap_look_up"}, "|msync_init.*bootstrap_look_up"),
         need({"msync: error: client requested"}), need({"version mismatch"}),
         need({"wineserver", "incompatible"}, "|wineserver.*incompatible")},
        [](const Groups& g, const std::string&) {
            // Looks at the matched part, not the whole line, so an "msync" elsewhere in the line
            // doesn't change the wording. "WINEMSYNC" counts too, since it contains the word once
            // lower-cased.
            if (UnicodeText::lowercased(group(g, 0)).find("msync") != std::string::npos) {
                return RuleTexts{"Another program in this environment uses a different setting",
                                 "Every Windows program in an environment shares one Wine background process. One "
                                 "already running there (often Steam) uses a different MSync setting from this game, "
                                 "and Wine can't mix the two.",
                                 "Quit the other program, or stop the environment, then start the game again.",
                                 "msync"};
            }
            return RuleTexts{"A different Wine version is running in this environment",
                             "Another program in this environment was started by a different Wine version, and the "
                             "two can't share it.",
                             "Stop the environment, then start the game again. Use one game engine per environment.",
                             "wineserver"};
        }));

    table.push_back(makeRule(Kind::prefixPermissions, Severity::error, {}, "is not owned by you",
                             {need({"is not owned by you"})},
                             fixed("Prefix ownership problem",
                                   "The prefix folder is owned by another user (often after running Wine with sudo).",
                                   "Never run Wine as administrator. Create a new prefix in Nuvik.", "ownership")));

    table.push_back(makeRule(
        Kind::runtimeLimitation, Severity::warning, {}, "failed to load libgnutls",
        {need({"failed to load libgnutls"})},
        fixed("No encryption support in this runtime",
              "Wine could not load GnuTLS, so Windows programs cannot check certificates or open HTTPS connections. "
              "Sign-ins and online features fail.",
              "Use a runtime built with GnuTLS. For runtimes built from CrossOver's sources, run "
              "scripts/patch-wine-runtime.",
              "gnutls")));

    table.push_back(makeRule(
        Kind::runtimeLimitation, Severity::warning, {}, "MetalFX spatial scaler is not supported on this device",
        {need({"metalfx spatial scaler is not supported on this device"})},
        fixed("MetalFX upscaling is not active",
              "DXMT reported that this Mac cannot run the MetalFX spatial scaler, so frames are shown at the game's "
              "own size.",
              "Turn off MetalFX upscaling for this game.", "metalfx-spatial")));

    return table;
}

} // namespace

const std::vector<Rule>& rules() {
    // If building throws, the table remains uninitialised and the next call tries again. Once
    // built it is never changed, so references to its rules stay good until the program ends.
    static const std::vector<Rule> table = buildRules();
    return table;
}

// Families are recognised by prefix, so "msvcp" covers msvcp140.dll and msvcp140_1.dll alike.
// Comparison uses the lower-cased name, while the general advice at the end repeats the name as it
// was given.
std::string missingDLLAdvice(std::string_view name) {
    const auto lower = UnicodeText::lowercased(name);
    if (startsWithAny(lower, {"msvcp", "vcruntime", "msvcr", "concrt"})) {
        return "It comes with Microsoft's Visual C++ runtime. Click Install Visual C++: Nuvik downloads it from "
               "Microsoft and installs it in this environment.";
    }
    // The underscore in "xinput1_" is deliberate in effect: xinput1_3.dll belongs to this family,
    // but xinput9_1_0.dll does not and falls through to the later advice.
    if (startsWithAny(lower, {"d3dx9", "d3dx10", "d3dx11", "xinput1_", "xaudio2_", "d3dcompiler"})) {
        return "It's part of Microsoft's older DirectX runtime (June 2010). Many games ship its installer in a folder "
               "such as _CommonRedist or DirectX: run DXSETUP.exe from there with Install from Setup File, in this "
               "game's environment.";
    }
    if (lower == "mscoree.dll") {
        return "The game is a .NET program. Click Install .NET: Nuvik installs Wine Mono, Wine's own .NET, from "
               "WineHQ.";
    }
    if (lower.starts_with("d3d12")) {
        return HostWords::string("The game needs DirectX 12 here. Unreal Engine games can usually use DirectX 11 "
                                 "instead; otherwise add Apple's D3DMetal.");
    }
    return "Look in the game's folder for a redistributables folder (often _CommonRedist or Redist) with the installer "
           "that provides " +
           std::string(name) +
           ", and run it with Install from Setup File in this game's environment. If you have the file itself from "
           "the program's maker, click Add DLL. Avoid DLL download websites: they often spread malware.";
}

// The order matters: a DLL of a known family gets that family's fixes before the protected names
// are looked at.
std::vector<DiagnosticFix> missingDLLFixes(std::string_view name) {
    const auto lower = UnicodeText::lowercased(name);
    if (startsWithAny(lower, {"msvcp", "vcruntime", "msvcr", "vcomp", "concrt"}))
        return {DiagnosticFix::installVisualCpp};
    if (lower == "mscoree.dll")
        return {DiagnosticFix::installDotNet};
    if (lower.starts_with("d3d12"))
        return {DiagnosticFix::forceDX11, DiagnosticFix::addD3DMetal};
    // Returning no fix means that adding the file by hand is not offered for a protected name. The
    // name is looked up in lower case.
    if (CustomDLLs::protectedNames().contains(lower))
        return {};
    return {DiagnosticFix::addDLL};
}

std::string suggestionWithoutFixes(std::string_view suggestion) {
    std::string text(suggestion);
    // The crash text may be the whole suggestion or only its end, as in the unhandled-error case,
    // so it is searched for and replaced in place. A suggestion without it comes back unchanged.
    if (const auto at = text.find(crashSuggestion); at != std::string::npos)
        text.replace(at, crashSuggestion.size(), crashSuggestionWithoutFixes);
    return text;
}

// Sets general texts first, then lets the most specific cause overwrite them. Named causes are
// tested before the memory address, and whichever branch is taken supplies the detail.
RuleTexts crashTexts(const std::vector<std::string>& groups, const std::string& line) {
    const auto lower = UnicodeText::lowercased(line);
    // Codes are sought as bare lower-case digits in the lower-cased line, so 0xE06D7363 and
    // e06d7363 are both found.
    const auto has = [&lower](std::string_view text) { return lower.find(text) != std::string::npos; };
    RuleTexts texts;
    texts.title = "The game crashed";
    texts.suggestion = std::string(crashSuggestion);
    texts.subject = "crash";
    const auto& access = group(groups, 1);
    const auto& address = group(groups, 2);
    if (has("stack overflow") || has("c00000fd")) {
        texts.title = "The game crashed: it ran out of stack space";
        texts.detail = "A part of the game called itself too deeply and used up its stack, so Windows stopped it. This "
                       "is usually a bug the game hits under Wine.";
        texts.subject = "crash-stack";
    } else if (has("c0000409")) {
        texts.title = "The game stopped itself after an internal error";
        texts.detail = "The game noticed something wrong in its own memory and shut itself down on purpose (Windows "
                       "calls this a fail-fast).";
        texts.subject = "crash-failfast";
    } else if (has("e06d7363")) {
        texts.title = "The game crashed on an error it didn't handle";
        texts.detail = "The game's own code raised an error and nothing in the game caught it. Missing files or "
                       "settings it can't read are common reasons.";
        texts.suggestion = "Check the game's files (Steam: Verify integrity) and that it has write access to its "
                           "folder. " +
                           std::string(crashSuggestion);
        texts.subject = "crash-cpp";
    } else if (!access.empty() && !address.empty()) {
        // Leading zeros are padding and don't count. An address of zeros only has no significant
        // digit and gives 0.
        const auto significant = address.find_first_not_of('0');
        const auto digits = significant == std::string::npos ? 0 : codePointCount(address.substr(significant));
        // Five hex digits begin at 0x10000. 0000000000000010 has two significant digits, so it
        // reads as a null pointer plus a small offset, while 0000000000010000 has five and is
        // reported as memory the game doesn't own.
        if (digits >= 5) {
            texts.detail = "The game tried to " + access + " memory it doesn't own, so Windows stopped it.";
        } else {
            texts.detail = "The game tried to use something that was never created (a null pointer). Under Wine this "
                           "usually means a feature it expected, often in graphics, failed earlier without saying so.";
        }
    } else {
        texts.detail = "Windows stopped the game after an error it didn't handle.";
    }
    return texts;
}

} // namespace nuvik::DiagnosticService
