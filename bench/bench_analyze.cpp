// Log analysis of a 20,000-line Wine log (what a launch session keeps) against GNU grep counting the
// lines that the same patterns match in the same file, both timed in this run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchSupport.h"
#include "NuvikCore/Diagnostics/DiagnosticService.h"

using namespace nuvik;

namespace {

// The rule patterns in grep's extended syntax. grep -E has no look-ahead, no (?:...) and no \S: the
// look-ahead of the path rule is dropped, (?:...) is written as (...) and \S as [^[:space:]].
const char* const grepPatterns[] = {
    "wait timed out in thread ([0-9a-f]+), blocked by ([0-9a-f]+)",
    "class \\{317df618-5e5a-468a-9f15-d827a9a08162\\} not registered",
    "Library ([^[:space:]]+\\.dll) \\(which is needed by L?\"([^\"]+)\"\\) not found",
    "Bad CPU type in executable",
    "(could not load ntdll|could not load kernel32\\.dll|wine: failed to initialize)",
    "wine: could not open working directory",
    "wine: (cannot find|could not open|failed to open) ['\"L]*([^'\"]+)['\"]*",
    "(vkCreateInstance failed|Failed to load (libvulkan|libMoltenVK)|err:vulkan|No "
    "Vulkan|VK_ERROR_INCOMPATIBLE_DRIVER)",
    "(D3D12CreateDevice failed|DX12 is not supported|D3D12 is not supported|DX11 feature level 10\\.0 is "
    "required|feature level [0-9.]+ is not supported)",
    "(Unhandled illegal instruction|Unhandled exception: illegal instruction|exception 0xc000001d)",
    "(out of memory|Out of video memory|E_OUTOFMEMORY|0xc0000017|not enough memory)",
    "(DXGI_ERROR_DEVICE_REMOVED|DXGI_ERROR_DEVICE_HUNG|DXGI_ERROR_DEVICE_RESET|D3D device being lost|device removed "
    "reason|GPU crashed or D3D Device Removed)",
    "(SteamAPI_Init\\(\\) failed|\\[S_API FAIL\\] SteamAPI_Init|Steam must be running|EOS_Auth|EpicGamesLauncher.*not "
    "running)",
    "(wine: )?Unhandled (page fault( on (read|write|execute) access to (0x)?([0-9a-f]+))?|exception "
    "(0x)?([0-9a-f]{8})|stack overflow|privileged instruction|divide by zero)|EXCEPTION_ACCESS_VIOLATION",
    "(EasyAntiCheat|BattlEye|BEService|vgk\\.sys|EAC launcher)",
    "(Server is running with WINEMSYNC but this process is not|msync_init.*bootstrap_look_up|msync: error: client "
    "requested|version mismatch|wineserver.*incompatible)",
    "is not owned by you",
    "failed to load libgnutls",
    "MetalFX spatial scaler is not supported on this device",
};

// Builds the log from a fixed seed, so repeated runs of one build analyze identical text. Each
// step adds one routine line, and now and then a problem line after it.
std::string makeLog(std::size_t lines) {
    std::mt19937 random(42);
    // Holds the generator by reference, so each call moves the shared sequence on and successive
    // ids and addresses differ.
    const auto hex = [&random](int digits) {
        static const char* d = "0123456789abcdef";
        std::string s;
        for (int i = 0; i < digits; ++i)
            s += d[random() % 16];
        return s;
    };
    // Each of these lines matches at least one entry of grepPatterns, so both the analysis and
    // grep have something to find. The first is a raw string, so its doubled backslashes reach the
    // log as two characters each.
    const std::vector<std::string> problems = {
        R"(0024:err:module:import_dll Library MSVCP140.dll (which is needed by L"C:\\Games\\Foo\\foo.exe") not found)",
        "wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001539 (thread 0024)",
        "0048:err:winediag:gnutls_process_attach failed to load libgnutls, no support for encryption",
        "[S_API FAIL] SteamAPI_Init() failed; SteamAPI_IsSteamRunning() failed.",
        "LogD3D12RHI: GPU crashed or D3D Device Removed. DXGI_ERROR_DEVICE_HUNG",
        "0120:err:sync:RtlpWaitForCriticalSection section 0x7b0c0 wait timed out in thread 0120, blocked by 0124",
    };
    std::string log;
    for (std::size_t i = 0; i < lines; ++i) {
        const auto tid = hex(4);
        // Twelve equally likely kinds of line: 0 to 10 have a case of their own and 11 falls to
        // default.
        switch (random() % 12) {
        case 0:
            log += tid + ":fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION";
            break;
        case 1:
            log +=
                tid + ":fixme:heap:RtlSetHeapInformation handle 0x" + hex(6) + " info_class 0 buffer 0x0 size 0 stub";
            break;
        case 2:
            log += tid + ":err:d3d:wined3d_debug_callback 0x" + hex(6) +
                   ": \"GL_INVALID_ENUM error generated. Invalid internal format.\"";
            break;
        case 3:
            log += "LogStreaming: Display: Loaded package /Game/Maps/Level_" + hex(3) + " in 0." + hex(2) + "s";
            break;
        case 4:
            log += tid + ":fixme:dxgi:dxgi_output_GetDisplayModeList1 iface " + hex(8) + ", format 0x1c, flags 0";
            break;
        case 5:
            log += "info:  D3D11CoreCreateDevice: Using feature level D3D_FEATURE_LEVEL_11_1";
            break;
        case 6:
            log += tid + ":fixme:xinput:pdo_pnp IRP_MN_QUERY_ID type 5, not implemented!";
            break;
        case 7:
            log += "LogRenderer: Display: Reallocating scene render targets to support 2560x1440 Format 10";
            break;
        case 8:
            log += tid + ":fixme:wbemprox:client_security_SetBlanket 0x" + hex(8) + ", 0x" + hex(8) + ", 10, 0";
            break;
        case 9:
            log += "[Nuvik] Frame " + std::to_string(i) + " presented in " + hex(2) + " ms";
            break;
        case 10:
            log += tid + ":trace:seh:dispatch_exception code=406d1388 flags=0 addr=" + hex(12);
            break;
        default:
            log += "LogNet: Warning: Network connection to server 10.0.0." + std::to_string(i % 255) + " timed out";
        }
        log += "\n";
        // Adds a problem line on top of the counted ones after i = 1000, 3000, 5000 and so on.
        // With 20,000 lines that makes ten, and i / 2000 walks the six problems in order: 0 to 5,
        // then 0 to 3 again, so the first four appear twice.
        if (i % 2000 == 1000)
            log += problems[(i / 2000) % problems.size()] + "\n";
    }
    return log;
}

// Returns the tool's result, which main compares with 0. grep itself exits with 0 when a line
// matched, 1 when none did and 2 on an error. Several -e patterns act as alternatives, so -c
// counts a line once however many of them it matches.
int runGrep(const std::filesystem::path& file) {
    std::vector<std::string> args = {"grep", "-E", "-i", "-c"};
    for (const auto* p : grepPatterns) {
        // The explicit -e makes grep take the next argument as a pattern, whatever character it
        // starts with.
        args.emplace_back("-e");
        args.emplace_back(p);
    }
    args.push_back(file.string());
    return bench::runTool(args);
}

} // namespace

int main() {
    const auto log = makeLog(20'000);
    // The process id keeps two benchmarks running at once from writing to the same file.
    const auto file =
        std::filesystem::temp_directory_path() / ("nuvik-bench-analyze-" + std::to_string(getpid()) + ".log");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before grep opens it.
    std::ofstream(file, std::ios::binary) << log;

    // Rules compiled outside the timing, as after the first launch of a session.
    auto findings = DiagnosticService::analyze(log, LaunchState::exited(1), GraphicsBackendKind::dxvk);
    // The same inputs through the variant without screening. Its findings are the yardstick for
    // the screened result above.
    const auto reference =
        DiagnosticService::detail::analyzeWithoutScreening(log, LaunchState::exited(1), GraphicsBackendKind::dxvk);
    // Checked before any timing: a faster analysis that finds something else would make the
    // figures meaningless.
    if (findings != reference) {
        std::fprintf(stderr, "screened and full analyses differ\n");
        return 1;
    }
    // One untimed run shows that grep can be started and that the patterns fit the generated log.
    // It also brings the file into the page cache before the timed rounds.
    if (runGrep(file) != 0) {
        std::fprintf(stderr, "grep did not run or matched nothing\n");
        return 1;
    }

    // The order of the callables fixes the order of the results: times[0] is the screened
    // analysis, times[1] grep and times[2] the analysis without screening. Reordering them means
    // changing the indices below.
    const auto times = bench::interleaved(
        7, [&] { findings = DiagnosticService::analyze(log, LaunchState::exited(1), GraphicsBackendKind::dxvk); },
        [&] { runGrep(file); },
        [&] {
            (void)DiagnosticService::detail::analyzeWithoutScreening(log, LaunchState::exited(1),
                                                                     GraphicsBackendKind::dxvk);
        });
    // The best times are in seconds; the output multiplies them by 1e3 to show milliseconds.
    const double ours = bench::best(times[0]);
    const double grep = bench::best(times[1]);
    const double full = bench::best(times[2]);
    // Has to wait until here, since grep reads the file again in each of its rounds.
    std::filesystem::remove(file);

    std::printf("log: 20000 lines, %zu bytes; %zu findings\n", log.size(), findings.size());
    std::printf("note: for grep -E the path rule's look-ahead is dropped, (?:...) is (...) and \\S is [^[:space:]]\n");
    std::printf("analyze:                    %.2f ms (best of 7, interleaved)\n", ours * 1e3);
    std::printf("analyze without screening:  %.2f ms\n", full * 1e3);
    // The 19 is the number of entries in grepPatterns, written out by hand, so it has to change
    // along with that array.
    std::printf("grep -E -i -c (19 patterns, LC_ALL=C): %.2f ms\n", grep * 1e3);
    // grep's time includes starting a process and reading the file, while the analysis works on
    // text already in memory. The time without screening is only printed and takes no part in this
    // ratio.
    bench::printRatio("analyze / grep", ours / grep, "<=", 5);
    return 0;
}
