// The program's knowledge of what a failing Windows game leaves in a Wine log: nineteen rules, each
// recognising one problem in a single log line and wording the finding it gives.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/regex.h>

#include "NuvikCore/Diagnostics/DiagnosticFinding.h"

namespace nuvik::DiagnosticService {

// The texts a rule words from its match.
struct RuleTexts {
    std::string title;
    std::string detail;
    std::string suggestion;
    std::string subject;

    bool operator==(const RuleTexts&) const = default;
};

struct Rule {
    DiagnosticFinding::Kind kind;
    DiagnosticFinding::Severity severity;
    // For missingDLL the analysis uses missingDLLFixes of the subject instead.
    std::vector<DiagnosticFix> fixes;
    // Compiled once, case-insensitive; immutable, so shared by every thread (each uses its own matcher).
    std::shared_ptr<const icu::RegexPattern> pattern;
    // groups: capture groups 1..n of the first match ("" for a group that took no part); line: the whole line.
    std::function<RuleTexts(const std::vector<std::string>& groups, const std::string& line)> make;
    // The pattern as written.
    std::string_view source;

    // Screening: each entry is a run of lower-case ASCII texts that every match holds in this order,
    // one entry per way of matching. An ASCII line holding none of them cannot match; other lines are
    // always tried.
    struct Needs {
        std::vector<std::string_view> inOrder;
        // The alternative "|..." of `source` that can only match when these texts are present; dropping
        // it from the pattern for a line without them keeps the result and avoids a slow `.*` retry
        // at every occurrence of its first word.
        std::string_view branch;
    };
    std::vector<Needs> needs;
    // The pattern without the droppable branches whose bit is set, indexed by the mask of dropped
    // branches (entry 0 is `pattern`).
    std::vector<std::shared_ptr<const icu::RegexPattern>> variants;
};

// The table, in order; built once, on first use, under a one-time initialisation.
const std::vector<Rule>& rules();

// Rule 3's suggestion for a missing DLL's name.
std::string missingDLLAdvice(std::string_view name);
// The fixes of a missing-DLL finding for the DLL's name.
std::vector<DiagnosticFix> missingDLLFixes(std::string_view name);
// The texts of the crash rule.
RuleTexts crashTexts(const std::vector<std::string>& groups, const std::string& line);
// The suggestion to show where none of the finding's fixes is offered: the crash texts otherwise
// point at fixes "below" that are not there.
std::string suggestionWithoutFixes(std::string_view suggestion);

// A text as Wine's debug output quotes it (a backslash written as two, other characters as escapes
// such as \n or a backslash and four hex digits), as Windows writes it: "Z:\\tmp\\a.exe" gives
// "Z:\tmp\a.exe". Anything that is not an escape stays as it is.
std::string fromWineDebugString(std::string_view text);

} // namespace nuvik::DiagnosticService
