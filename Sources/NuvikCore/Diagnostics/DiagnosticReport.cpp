/*
 * Collects what is known about one launch into a value and renders it as Markdown. The constructor
 * does the gathering: it notes the time, asks the machine for its facts and keeps a redacted tail
 * of the log. Rendering then works from those stored members and a home folder, and write() goes
 * through the same rendering before it touches the disk. Redaction therefore happens at two
 * moments: log lines when the report is built, paths, arguments and finding texts each time it is
 * rendered.
 */
#include "NuvikCore/Diagnostics/DiagnosticReport.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

#include <sys/utsname.h>
#include <unistd.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Diagnostics/DiagnosticService.h"
#include "NuvikCore/Launch/ArgumentParser.h"
#include "NuvikCore/Launch/LogRedactor.h"
#include "NuvikCore/Platform/HostWords.h"

namespace nuvik {

namespace {

constexpr std::string_view rosettaRuntime = "/Library/Apple/usr/libexec/oah/libRosettaRuntime";

// Joins the distribution's name and the kernel's, as in "Example OS 1 (Linux 6.1)". Either half
// may be missing: the other then stands alone, and with neither the result is an empty string.
std::string operatingSystemVersion() {
    std::string pretty;
    if (const auto release = readWholeFile("/etc/os-release")) {
        for (auto line : UnicodeText::lines(*release)) {
            if (!line.starts_with("PRETTY_NAME="))
                continue;
            // Twelve is the length of "PRETTY_NAME=", so only the value remains.
            line.remove_prefix(12);
            // Quotes come off only as a matching pair. A lone quote is its own front and back, so
            // without the size check the new length, 1 - 2, would wrap around.
            if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front()) {
                line = line.substr(1, line.size() - 2);
            }
            // The loop goes on after a hit, so the last PRETTY_NAME line wins if there are
            // several.
            pretty = line;
        }
    }
    utsname names{};
    std::string kernel;
    if (uname(&names) == 0)
        kernel = std::string(names.sysname) + " " + names.release;
    if (pretty.empty())
        return kernel;
    return kernel.empty() ? pretty : pretty + " (" + kernel + ")";
}

// Decided at compile time: an x86_64 build running under Rosetta 2 still reports x86_64.
std::string_view builtArchitecture() {
#if defined(__aarch64__) || defined(__arm64__)
    return "arm64";
#else
    return "x86_64";
#endif
}

// A fence longer than any run of backquotes in the block, so no log line can close it early.
std::string fenceFor(const std::vector<std::string>& lines) {
    // The run restarts at every line and at every other character. A longest run of 4 gives a
    // fence of 5; with no backquotes the result is 3, the shortest fence Markdown accepts.
    std::size_t longest = 0;
    for (const auto& line : lines) {
        std::size_t run = 0;
        for (char c : line) {
            run = c == '`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

template <class Range, class Text> std::string joined(const Range& items, std::string_view separator, Text text) {
    std::string out;
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            out += separator;
        first = false;
        out += text(item);
    }
    return out;
}

} // namespace

// The log is redacted here with the current user's home folder, so a different folder passed to
// markdown() later has no effect on logTail. In the initialisers the name inside the parentheses
// is the parameter, not the member.
DiagnosticReport::DiagnosticReport(std::optional<Game> game, std::optional<WineRuntime> runtime,
                                   std::optional<WinePrefix> prefix, std::optional<LaunchState> state,
                                   std::vector<DiagnosticFinding> findings, std::string_view log, int tailLines)
    : generatedAt(Date::now()), system(systemInfo()), game(std::move(game)), runtime(std::move(runtime)),
      prefix(std::move(prefix)), state(std::move(state)), findings(std::move(findings)) {
    const auto lines = DiagnosticService::splitLines(log);
    // A negative tailLines becomes 0 before the cast; cast directly, it would turn into a huge
    // count and keep the whole log. With 500 lines and tailLines 200, keep is 200 and copying
    // starts at index 300.
    const auto keep = std::min<std::size_t>(lines.size(), static_cast<std::size_t>(std::max(tailLines, 0)));
    const auto& home = LogRedactor::homePath();
    logTail.reserve(keep);
    for (auto i = lines.size() - keep; i < lines.size(); ++i)
        logTail.push_back(LogRedactor::redact(lines[i], home));
}

// The shift divides by 2^30 and drops the remainder, so 17179869184 bytes give "16 GB" and one
// byte less gives "15 GB".
std::string DiagnosticReport::physicalMemoryText(std::uint64_t bytes) { return std::to_string(bytes >> 30) + " GB"; }

std::map<std::string, std::string> DiagnosticReport::systemInfo() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf reports failure as -1, so both values must be positive before they are used;
    // otherwise the memory counts as 0. Each factor is widened first so that the product is
    // computed in 64 bits.
    const std::uint64_t memory =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
    // With an error code exists() returns false instead of throwing, so a path that cannot be
    // checked reads as not found.
    std::error_code ec;
    return {
        {HostWords::string("macOS"), operatingSystemVersion()},
        {"Architecture", std::string(builtArchitecture())},
        {"Physical memory", physicalMemoryText(memory)},
        {"Rosetta 2", std::filesystem::exists(rosettaRuntime, ec) ? "installed" : HostWords::string("not found")},
    };
}

std::string DiagnosticReport::markdown() const { return markdown(LogRedactor::homePath()); }

std::string DiagnosticReport::markdown(std::string_view homePath) const {
    const auto redact = [homePath](std::string_view text) { return LogRedactor::redact(text, homePath); };
    std::string out;
    const auto line = [&out](std::string_view text) {
        out += text;
        out += '\n';
    };

    line("# Nuvik diagnostic report");
    line("");
    line("Generated: " + generatedAt.iso8601());

    line("");
    line("## System");
    // std::map orders its UTF-8 keys by byte, which is the order of Unicode scalar values.
    for (const auto& [fact, value] : system)
        line("- " + fact + ": " + value);

    if (game) {
        line("");
        line("## Game");
        line("- Name: " + game->name);
        line("- Executable: " + redact(game->executableURL().string()));
        line("- Arguments: " + redact(ArgumentParser::join(game->arguments)));
        line("- Graphics (requested): " + std::string(displayName(game->graphics.backend)) + ", preset " +
             std::string(displayName(game->graphics.preset)) + ", target " + std::to_string(game->graphics.targetFPS) +
             " FPS");
        // Only the names of the variables are listed; their values stay out of the report.
        line("- Custom environment keys: " +
             joined(game->environment, ", ", [](const auto& entry) { return entry.first; }));
    }

    if (runtime) {
        line("");
        line("## Runtime");
        line("- " + runtime->displayName());
        line("- Binary: " + redact(runtime->wineBinary.string()));
        line("- Architectures: " +
             joined(runtime->architectures, ", ", [](HostArchitecture a) { return std::string(rawValue(a)); }));
        line(std::string("- MoltenVK: ") + (runtime->hasMoltenVK ? "yes" : "no") +
             ", D3DMetal: " + (runtime->hasD3DMetal ? "yes" : "no"));
    }

    if (prefix) {
        line("");
        line("## Prefix");
        line("- " + prefix->name + " (" + std::string(rawValue(prefix->origin)) + ", " + prefix->architecture + ")");
        line("- Path: " + redact(prefix->path.string()));
    }

    if (state) {
        line("");
        line("## Result");
        line("- " + state->summary());
    }

    line("");
    line("## Findings");
    if (findings.empty())
        line("- None");
    for (const auto& finding : findings) {
        std::string text = "- **[" + std::string(rawValue(finding.severity)) + "] " + redact(finding.title) + "** — " +
                           redact(finding.detail);
        if (!finding.suggestion.empty())
            text += " Suggestion: " + redact(finding.suggestion);
        line(text);
    }

    line("");
    // The count is that of the lines really kept, which is below the requested tail when the log
    // is shorter.
    line("## Log (last " + std::to_string(logTail.size()) + " lines, redacted)");
    const auto fence = fenceFor(logTail);
    line(fence);
    line(joined(logTail, "\n", [](const std::string& l) { return l; }));
    line(fence);
    return out;
}

void DiagnosticReport::write(const std::filesystem::path& file) const {
    // Rendering stays outside the try block, so only errors from writing are turned into
    // persistenceFailed.
    const auto text = markdown();
    try {
        writeFileAtomically(file, text);
    } catch (const std::system_error& error) {
        throw NuvikError::persistenceFailed(describeError(error.code()));
    }
}

} // namespace nuvik
