/*
 * Checks how DiagnosticService turns log lines into findings, from the rule table through to the
 * texts and fixes a user sees. Sample lines go through analyze, and the result is compared with
 * analyzeWithoutScreening, which must agree on every field, and then with the expected values. The
 * helpers behind those texts, for missing DLLs, crashes and Wine's quoted strings, are also called
 * directly. The expected wording shared by several tests is kept in the constants at the top, so a
 * change of wording in the library has to be repeated there.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Diagnostics/DiagnosticService.h"
#include "NuvikCore/Diagnostics/LogRules.h"
#include "Support/HostInfoScope.h"

using namespace nuvik;
using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;
using Fixes = std::vector<DiagnosticFix>;

namespace {

// Closes the suggestion of every crash row below. The uncaught C++ exception row puts one more
// sentence in front of it, so the text is also used as a suffix.
const std::string crashAdvice = "Nuvik's fixes below are in the order most likely to help. If none does, export a "
                                "diagnostic report from Advanced → Diagnostics; nothing is sent anywhere.";
// Expected when the address being accessed is very low, not only when it is zero. A write to
// 0x0000ffff (65535) gets this text, while a read of 00012345 (74565) gets the one about memory
// the game doesn't own. The address that counts follows "access to", not the later "at address",
// which is where the code was running.
const std::string nullPointer = "The game tried to use something that was never created (a null pointer). Under Wine "
                                "this usually means a feature it expected, often in graphics, failed earlier without "
                                "saying so.";
// Goes with the msvcp, msvcr, vcruntime and concrt names in the tests. vcomp140.dll has the same
// install button but not this advice.
const std::string visualCppAdvice = "It comes with Microsoft's Visual C++ runtime. Click Install Visual C++: Nuvik "
                                    "downloads it from Microsoft and installs it in this environment.";
// Expected for the d3dx9, d3dcompiler and xinput samples. Their button is Add DLL, as this text
// sends the user to an installer on disk and not to a download by Nuvik.
const std::string directXAdvice =
    "It's part of Microsoft's older DirectX runtime (June 2010). Many games ship its installer in a folder such as "
    "_CommonRedist or DirectX: run DXSETUP.exe from there with Install from Setup File, in this game's environment.";

// Builds the fallback advice for a DLL without a text of its own. The name goes in exactly as the
// log spelled it, so VCOMP140.DLL stays in capitals here although the finding's subject is the
// lower-case vcomp140.dll.
std::string generalAdvice(const std::string& name) {
    return "Look in the game's folder for a redistributables folder (often _CommonRedist or Redist) with the "
           "installer that provides " +
           name +
           ", and run it with Install from Setup File in this game's environment. If you have the file itself from "
           "the program's maker, click Add DLL. Avoid DLL download websites: they often spread malware.";
}

// Vectors compare element by element, so the order is part of what is checked. It has to be,
// because crashAdvice tells the user that the fixes are listed by how likely they are to help.
const Fixes crashFixes = {DiagnosticFix::forceDX11, DiagnosticFix::turnOffDLSS, DiagnosticFix::turnOffMetalFXUpscaling,
                          DiagnosticFix::compatibilityMode};

} // namespace

// Pins the table's length and order. Different rules may share a kind: badPath stands here twice,
// once for a working directory that cannot be opened and once for an executable that cannot be
// found, and runtimeLimitation stands three times. A new rule therefore needs its kind added at
// the matching position.
TEST(LogRules, TableHoldsNineteenRulesInOrder) {
    const Kind kinds[] = {Kind::freeze,
                          Kind::runtimeLimitation,
                          Kind::missingDLL,
                          Kind::rosettaMissing,
                          Kind::runtimeBroken,
                          Kind::badPath,
                          Kind::badPath,
                          Kind::vulkanUnavailable,
                          Kind::directX12Unsupported,
                          Kind::illegalInstruction,
                          Kind::outOfMemory,
                          Kind::graphicsDeviceLost,
                          Kind::storeRequired,
                          Kind::crash,
                          Kind::antiCheat,
                          Kind::wineserverMismatch,
                          Kind::prefixPermissions,
                          Kind::runtimeLimitation,
                          Kind::runtimeLimitation};
    const auto& table = DiagnosticService::rules();
    // Stops the test on a different length, because the loop indexes kinds by the table's size and
    // would read past the array if the table were longer.
    ASSERT_EQ(table.size(), std::size(kinds));
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].kind, kinds[i]) << "rule " << i + 1;
        // The main pattern is also the first variant, so variants must hold at least one entry;
        // front() on an empty container is undefined.
        EXPECT_EQ(table[i].pattern, table[i].variants.front());
        EXPECT_FALSE(table[i].needs.empty());
    }
    // Compares addresses, not contents: a second call must return a reference to the same table.
    // Building it anew for each call would fail here even with equal rules.
    EXPECT_EQ(&DiagnosticService::rules(), &table) << "built once";
}

// Each sample line gives exactly one finding with these texts; the whole line is its evidence.
TEST(LogRules, SampleLinesGiveTheirFindings) {
    // Set before the loop, because some expected texts depend on the host. The BattlEye row, for
    // one, expects a detail that speaks of Wine on macOS.
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    // One log line and the finding it must produce. Kind, severity, subject, title and fixes are
    // compared for every row, so an empty fixes list means that no fix may be offered.
    struct Case {
        std::string line;
        Kind kind;
        Severity severity;
        std::string subject;
        std::string title;
        std::string detail;     // checked when not empty
        std::string suggestion; // checked when not empty
        Fixes fixes;
    };
    // Most lines are raw strings, so a doubled backslash here is really doubled in the log. In the
    // row for system32\Game.exe the subject keeps the doubled form, while the detail shows single
    // ones. DLL subjects are lower-cased so that one file spelled in two ways has one subject, but
    // titles keep the log's spelling. In the first row "in thread 0120, blocked by 0124" supplies
    // both thread numbers in the detail. Exception codes choose the crash subject: 0xc0000409
    // gives crash-failfast and 0xe06d7363 gives crash-cpp.
    const Case cases[] = {
        {"0120:err:sync:RtlpWaitForCriticalSection section 0x7b0c0 \"?\" wait timed out in thread 0120, blocked by "
         "0124, retrying (60 sec)",
         Kind::freeze,
         Severity::warning,
         "lock",
         "A thread was stuck waiting on a lock",
         "Windows thread 0120 waited more than 5 seconds for a lock held by thread 0124. If the picture stopped "
         "changing (the cursor may still move), the game froze here.",
         "",
         {}},
        {"0024:err:mfplat:create_media_source class {317DF618-5E5A-468A-9F15-D827A9A08162} not registered",
         Kind::runtimeLimitation,
         Severity::warning,
         "gstreamer",
         "Videos cannot play in this runtime",
         "",
         "",
         {}},
        {R"(0024:err:module:import_dll Library MSVCP140.dll (which is needed by L"C:\\Games\\Foo\\foo.exe") not found)",
         Kind::missingDLL,
         Severity::error,
         "msvcp140.dll",
         "Missing DLL: MSVCP140.dll",
         // Wine's doubled backslashes are shown as Windows writes the path.
         R"(C:\Games\Foo\foo.exe needs a Windows file called MSVCP140.dll that isn't in this game's environment, so Windows stopped it before it could start.)",
         visualCppAdvice,
         {DiagnosticFix::installVisualCpp}},
        {R"(err:module:import_dll Library d3dx9_43.dll (which is needed by "/home/u/Games/bin/game.exe") not found)",
         Kind::missingDLL,
         Severity::error,
         "d3dx9_43.dll",
         "Missing DLL: d3dx9_43.dll",
         "game.exe needs a Windows file called d3dx9_43.dll that isn't in this game's environment, so Windows stopped "
         "it before it could start.",
         directXAdvice,
         {DiagnosticFix::addDLL}},
        {R"(Library VCOMP140.DLL (which is needed by L"C:\\g.exe") not found)",
         Kind::missingDLL,
         Severity::error,
         "vcomp140.dll",
         "Missing DLL: VCOMP140.DLL",
         "",
         generalAdvice("VCOMP140.DLL"),
         {DiagnosticFix::installVisualCpp}},
        {R"(Library kernel32.dll (which is needed by L"C:\\g.exe") not found)",
         Kind::missingDLL,
         Severity::error,
         "kernel32.dll",
         "Missing DLL: kernel32.dll",
         "",
         generalAdvice("kernel32.dll"),
         {}},
        {R"(Library mscoree.dll (which is needed by L"C:\\g.exe") not found)",
         Kind::missingDLL,
         Severity::error,
         "mscoree.dll",
         "Missing DLL: mscoree.dll",
         "",
         "The game is a .NET program. Click Install .NET: Nuvik installs Wine Mono, Wine's own .NET, from WineHQ.",
         {DiagnosticFix::installDotNet}},
        {R"(Library D3D12Core.dll (which is needed by L"C:\\g.exe") not found)",
         Kind::missingDLL,
         Severity::error,
         "d3d12core.dll",
         "Missing DLL: D3D12Core.dll",
         "",
         "The game needs DirectX 12 here. Unreal Engine games can usually use DirectX 11 instead; otherwise add "
         "Apple's D3DMetal.",
         {DiagnosticFix::forceDX11, DiagnosticFix::addD3DMetal}},
        {"/bin/sh: wine64: BAD CPU TYPE IN EXECUTABLE",
         Kind::rosettaMissing,
         Severity::error,
         "rosetta",
         "Rosetta 2 is not installed",
         "",
         "",
         {}},
        {"wine: could not load kernel32.dll, status c0000135",
         Kind::runtimeBroken,
         Severity::error,
         "core",
         "Wine runtime is broken or incomplete",
         "Wine could not load its core libraries (could not load kernel32.dll).",
         "",
         {}},
        {R"(wine: could not open working directory L"Z:\\very\\long", starting in the Windows directory.)",
         Kind::badPath,
         Severity::error,
         "pathlength",
         "Game folder path is too long for Windows",
         "",
         "",
         {}},
        {R"(wine: cannot find L"C:\\windows\\system32\\Game.exe")",
         Kind::badPath,
         Severity::error,
         R"(C:\\windows\\system32\\Game.exe)",
         "Executable path not found by Wine",
         R"(Wine could not open C:\windows\system32\Game.exe.)",
         "Check that the game folder still exists and the selected executable is correct.",
         {}},
        {R"(wine: failed to open "/games/x/game.exe": c0000135)",
         Kind::badPath,
         Severity::error,
         "/games/x/game.exe",
         "Executable path not found by Wine",
         "",
         "",
         {}},
        // A path starting with an l or L keeps that letter; only a capital L before a quote is the wide-string mark.
        {"wine: cannot find 'launcher.exe'",
         Kind::badPath,
         Severity::error,
         "launcher.exe",
         "Executable path not found by Wine",
         "",
         "",
         {}},
        {"wine: cannot find Launcher.exe",
         Kind::badPath,
         Severity::error,
         "Launcher.exe",
         "Executable path not found by Wine",
         "",
         "",
         {}},
        {"WINE: CANNOT FIND L'launcher.exe'",
         Kind::badPath,
         Severity::error,
         "launcher.exe",
         "Executable path not found by Wine",
         "",
         "",
         {}},
        {"0030:err:vulkan:wine_vk_init Failed to load Wine graphics driver supporting Vulkan.",
         Kind::vulkanUnavailable,
         Severity::warning,
         "vulkan",
         "Vulkan is unavailable",
         "",
         "",
         {}},
        {"err: D3D12CreateDevice failed with hr 0x80004005",
         Kind::directX12Unsupported,
         Severity::warning,
         "dx12",
         "The game asked for DirectX features this graphics path doesn't have",
         "",
         "",
         {DiagnosticFix::forceDX11, DiagnosticFix::addD3DMetal}},
        {"LogD3D11RHI: Feature level 11.1 is not supported",
         Kind::directX12Unsupported,
         Severity::warning,
         "dx12",
         "The game asked for DirectX features this graphics path doesn't have",
         "",
         "",
         {DiagnosticFix::forceDX11, DiagnosticFix::addD3DMetal}},
        {"wine: Unhandled illegal instruction at address 0000000140001539 (thread 0024), starting debugger...",
         Kind::illegalInstruction,
         Severity::error,
         "illegal-instruction",
         "The game needs a CPU feature it wasn't offered",
         "",
         "",
         {DiagnosticFix::advertiseAVX}},
        {"CreateTexture2D returned E_OUTOFMEMORY",
         Kind::outOfMemory,
         Severity::error,
         "memory",
         "The game ran out of memory",
         "",
         "",
         {DiagnosticFix::turnOffMetalFXUpscaling}},
        {"LogD3D12RHI: GPU crashed or D3D Device Removed. DXGI_ERROR_DEVICE_HUNG",
         Kind::graphicsDeviceLost,
         Severity::error,
         "device-lost",
         "The graphics stopped responding",
         "",
         "",
         {DiagnosticFix::turnOffMetalFXUpscaling, DiagnosticFix::turnOffDLSS, DiagnosticFix::compatibilityMode}},
        {"[S_API FAIL] SteamAPI_Init() failed; SteamAPI_IsSteamRunning() failed.",
         Kind::storeRequired,
         Severity::warning,
         "store",
         "The game wants its store app running",
         "",
         "",
         {}},
        {"LogOnline: EpicGamesLauncher is not running",
         Kind::storeRequired,
         Severity::warning,
         "store",
         "The game wants its store app running",
         "",
         "",
         {}},
        {"wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001539 (thread 0024), "
         "starting debugger...",
         Kind::crash, Severity::error, "crash", "The game crashed", nullPointer, crashAdvice, crashFixes},
        {"Unhandled page fault on write access to 0x0000ffff at address 0x7b012345", Kind::crash, Severity::error,
         "crash", "The game crashed", nullPointer, crashAdvice, crashFixes},
        {"wine: Unhandled page fault on READ access to 00012345 at address 0x7b012345", Kind::crash, Severity::error,
         "crash", "The game crashed", "The game tried to READ memory it doesn't own, so Windows stopped it.",
         crashAdvice, crashFixes},
        {"wine: Unhandled exception 0xc0000409 in thread 24 at address 0x140001234", Kind::crash, Severity::error,
         "crash-failfast", "The game stopped itself after an internal error", "", crashAdvice, crashFixes},
        {"wine: Unhandled stack overflow at address 0000000140002626 (thread 0024), starting debugger...", Kind::crash,
         Severity::error, "crash-stack", "The game crashed: it ran out of stack space", "", crashAdvice, crashFixes},
        {"wine: Unhandled exception 0xe06d7363 in thread 24", Kind::crash, Severity::error, "crash-cpp",
         "The game crashed on an error it didn't handle", "",
         "Check the game's files (Steam: Verify integrity) and that it has write access to its folder. " + crashAdvice,
         crashFixes},
        {"Fatal error: EXCEPTION_ACCESS_VIOLATION reading address 0x10", Kind::crash, Severity::error, "crash",
         "The game crashed", "Windows stopped the game after an error it didn't handle.", crashAdvice, crashFixes},
        {"Starting BattlEye Service...",
         Kind::antiCheat,
         Severity::error,
         "battleye",
         "Anti-cheat detected: BattlEye",
         "Kernel-level or Windows-only anti-cheat usually blocks Wine on macOS.",
         "",
         {}},
        {"wine: Server is running with WINEMSYNC but this process is not, please enable WINEMSYNC or restart "
         "wineserver.",
         Kind::wineserverMismatch,
         Severity::error,
         "msync",
         "Another program in this environment uses a different setting",
         "",
         "",
         {DiagnosticFix::stopEnvironment}},
        {"wine client error:0: version mismatch 758/760.",
         Kind::wineserverMismatch,
         Severity::error,
         "wineserver",
         "A different Wine version is running in this environment",
         "",
         "",
         {DiagnosticFix::stopEnvironment}},
        {"wine: '/Users/me/.wine' is not owned by you",
         Kind::prefixPermissions,
         Severity::error,
         "ownership",
         "Prefix ownership problem",
         "",
         "",
         {}},
        {"0048:err:winediag:gnutls_process_attach failed to load libgnutls, no support for encryption",
         Kind::runtimeLimitation,
         Severity::warning,
         "gnutls",
         "No encryption support in this runtime",
         "",
         "",
         {}},
        {"warn:  MetalFX spatial scaler is not supported on this device",
         Kind::runtimeLimitation,
         Severity::warning,
         "metalfx-spatial",
         "MetalFX upscaling is not active",
         "",
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto findings = DiagnosticService::analyze(c.line, std::nullopt, std::nullopt);
        // Runs each sample through the path that skips screening as well. If screening dropped a
        // line that a rule matches, the two lists would differ here, which tells a screening error
        // apart from a wrong rule.
        EXPECT_EQ(findings, DiagnosticService::detail::analyzeWithoutScreening(c.line, std::nullopt, std::nullopt));
        // Exactly one finding, so a line that also set off a second rule would fail. The assertion
        // also keeps front() from being called on an empty vector.
        ASSERT_EQ(findings.size(), 1u);
        const auto& f = findings.front();
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.severity, c.severity);
        EXPECT_EQ(f.subject, c.subject);
        EXPECT_EQ(f.title, c.title);
        // An empty expected text means "not compared in this row", not "must be empty".
        if (!c.detail.empty()) {
            EXPECT_EQ(f.detail, c.detail);
        }
        if (!c.suggestion.empty()) {
            EXPECT_EQ(f.suggestion, c.suggestion);
        }
        // Covers the rows that leave detail blank: whatever the wording, the user must be told
        // something.
        EXPECT_FALSE(f.detail.empty());
        EXPECT_EQ(f.fixes, c.fixes);
        // The evidence is the line as logged, with its thread prefix and doubled backslashes, even
        // where the detail shows a cleaned-up path.
        EXPECT_EQ(f.evidence, c.line);
    }
}

// Advice and fixes are looked up separately from the same name, so they need not fall into
// matching groups. vcomp140.dll shows this: its text is the general one, yet its button is Install
// Visual C++. Changing one lookup does not change the other.
TEST(LogRules, MissingDLLAdviceAndFixesFollowTheirOwnFamilies) {
    struct Case {
        std::string name;
        std::string advice;
        Fixes fixes;
    };
    // Names match without regard to case, as VCRUNTIME140_1.dll and XINPUT1_3.dll show. user32.dll
    // gets no button at all, while Steam_API64.dll gets Add DLL with the same general advice, so
    // the general text does not decide the fix.
    const Case cases[] = {
        {"msvcr120.dll", visualCppAdvice, {DiagnosticFix::installVisualCpp}},
        {"VCRUNTIME140_1.dll", visualCppAdvice, {DiagnosticFix::installVisualCpp}},
        {"concrt140.dll", visualCppAdvice, {DiagnosticFix::installVisualCpp}},
        {"vcomp140.dll", generalAdvice("vcomp140.dll"), {DiagnosticFix::installVisualCpp}},
        {"XINPUT1_3.dll", directXAdvice, {DiagnosticFix::addDLL}},
        {"d3dcompiler_43.dll", directXAdvice, {DiagnosticFix::addDLL}},
        {"user32.dll", generalAdvice("user32.dll"), {}},
        {"Steam_API64.dll", generalAdvice("Steam_API64.dll"), {DiagnosticFix::addDLL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is passed in its original case, because the general advice repeats it word for
        // word.
        EXPECT_EQ(DiagnosticService::missingDLLAdvice(c.name), c.advice);
        EXPECT_EQ(DiagnosticService::missingDLLFixes(c.name), c.fixes);
    }
}

// Screening must never change a result: lines built to sit on its edges give the same findings
// with and without it, including non-ASCII lines whose case folding differs from ASCII's.
TEST(LogRules, ScreeningNeverChangesAResult) {
    // Several lines hold a rule's words in the wrong order or stop one letter short, such as "is
    // not owned by yo". In "DXGI_ERROR_DEVICE_HDXGI_ERROR_DEVICE_HUNG" a first attempt fits up to
    // the H, fails on the D where a U is needed, and the real text starts at that very D. A search
    // that skipped everything it had already read would miss it.
    const std::string lines[] = {
        "EpicGamesLauncher says: steam must be running, then not running",
        "not running EpicGamesLauncher",
        "wineserver msync incompatible x incompatible",
        "msync_init failed; bootstrap_look_up later",
        "bootstrap_look_up before msync_init",
        "ＳＴＥＡＭ must be running",
        "wineſerver is incompatible",           // long s folds to s
        "BAD CPU TYPE IN EXECUTABLE \u212A",    // Kelvin sign elsewhere in the line
        "EpicGamesLauncher \u00e9 not running", // non-ASCII between the two words
        "Library \u00e9.dll (which is needed by \"x\") not found",
        "class {317df618-5e5a-468a-9f15-d827a9a08162} not registered \u0130",
        "wine: could not open working directory and wine: cannot find 'x'",
        "feature level 12 is not supported",
        "DX11 feature level 10.0 is required",
        // Texts overlapping, repeated, in capitals, at the very end, and several rules on one line.
        "DXGI_ERROR_DEVICE_HDXGI_ERROR_DEVICE_HUNG",
        "0024:ERR:MODULE:IMPORT_DLL LIBRARY X.DLL (WHICH IS NEEDED BY L\"C:\\A.EXE\") NOT FOUND",
        "wine: could not open wine: could not open working directory",
        "Out of video memory, then a version mismatch and EasyAntiCheat",
        "fixme: nothing to see here, not even a near miss: unhandled page faul",
        "steamapi_init() faile",
        "is not owned by yo",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        // Only agreement is asked for, so a near miss may give two empty lists. The whole findings
        // are compared, which also catches a match that starts or ends elsewhere and so changes a
        // subject or a detail.
        EXPECT_EQ(DiagnosticService::analyze(line, std::nullopt, std::nullopt),
                  DiagnosticService::detail::analyzeWithoutScreening(line, std::nullopt, std::nullopt));
    }
    // The greedy branch keeps its match: "msync" lies inside group 1 only when the match runs to the last word.
    const auto findings = DiagnosticService::analyze("wineserver x incompatible msync incompatible", {}, {});
    // One finding, although "incompatible" occurs twice in the line; the assertion also guards the
    // index below.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].subject, "msync");
}

// Wine prints strings in its debug output with escapes. fromWineDebugString undoes them for
// display and leaves text without escapes, such as a Unix path, as it is.
TEST(LogRules, WineDebugStringsReadAsWindowsWritesThem) {
    // An escape for a character takes exactly four hex digits. In \00dcbung the b is a hex digit
    // too, but reading stops after 00dc and gives Ü followed by "bung". Two such escapes can form
    // one character: d83c gives 0x3c and df2e gives 0x32e, so 0x10000 + 0x3c * 0x400 + 0x32e =
    // 0x1F32E. A backslash with nothing after it, or before a letter that is no escape, is kept.
    const struct {
        const char* name;
        std::string quoted;
        std::string shown;
    } cases[] = {
        {"doubled backslashes", R"(Z:\\tmp\\nuvik\\NeedsDll.exe)", R"(Z:\tmp\nuvik\NeedsDll.exe)"},
        {"non-ASCII letter", R"(C:\\Spiele\\\00dcbung.exe)", "C:\\Spiele\\\u00dcbung.exe"},
        {"surrogate pair", R"(C:\\\d83c\df2e.exe)", "C:\\\U0001F32E.exe"},
        {"escaped quote and tab", R"(a\"b\tc)", "a\"b\tc"},
        {"a Unix path", "/home/u/Games/game.exe", "/home/u/Games/game.exe"},
        {"a lone backslash at the end", "C:\\", "C:\\"},
        {"not an escape", R"(\q)", R"(\q)"},
    };
    // The row's name is printed on failure, since the quoted strings themselves are hard to tell
    // apart in test output.
    for (const auto& c : cases)
        EXPECT_EQ(DiagnosticService::fromWineDebugString(c.quoted), c.shown) << c.name;
}

// Crash advice is written for a page that lists fixes under it. Where none are shown,
// suggestionWithoutFixes swaps the part that mentions them for a sentence that stands on its own
// and leaves whatever comes before it.
TEST(LogRules, CrashAdviceWithoutFixButtonsDoesNotPointAtThem) {
    // Still names the diagnostic report, so the user keeps a next step when there are no buttons.
    const std::string withoutFixes =
        "If the game still crashes, export a diagnostic report from Advanced → Diagnostics; nothing is sent anywhere.";
    // The second line gives advice with a sentence of its own in front. That sentence must
    // survive, which shows that only the tail is replaced and not the whole text.
    const struct {
        const char* line;
        std::string shown;
    } cases[] = {
        {"wine: Unhandled page fault on read access to 0000000000000000", withoutFixes},
        {"wine: Unhandled exception 0xe06d7363",
         "Check the game's files (Steam: Verify integrity) and that it has write access to its folder. " +
             withoutFixes},
    };
    for (const auto& c : cases) {
        const auto texts = DiagnosticService::crashTexts({}, c.line);
        // Checks the starting point first: if crashTexts stopped mentioning the fixes, the next
        // check would no longer test any replacement.
        EXPECT_NE(texts.suggestion.find("Nuvik's fixes below"), std::string::npos) << c.line;
        EXPECT_EQ(DiagnosticService::suggestionWithoutFixes(texts.suggestion), c.shown) << c.line;
    }
    // Advice that names no fixes below stays as it is.
    const std::string advice = DiagnosticService::missingDLLAdvice("mscoree.dll");
    // The .NET advice mentions a button by name but has no sentence about fixes below, so nothing
    // in it may be cut or replaced.
    EXPECT_EQ(DiagnosticService::suggestionWithoutFixes(advice), advice);
}
