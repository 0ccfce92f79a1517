/*
 * Runs the log rules over each line of a log and turns the matches into a sorted list of findings.
 * LineScanner finds the matching rules, run() builds a finding from each match, and WorkingSet
 * holds them by id while the exit state and the graphics verification adjust the set. Two screens
 * spare work: a byte search for the texts a rule needs, then a choice of pattern variant that
 * leaves out branches the line cannot match. Both public entry points share run() and differ only
 * in whether these screens are on.
 */
#include "NuvikCore/Diagnostics/DiagnosticService.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include <unicode/unistr.h>

#include "NuvikCore/Base/LiteralScreen.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Diagnostics/GraphicsVerifier.h"

namespace nuvik {

namespace DiagnosticService {

namespace {

using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;

// No state and a state other than Exited both give nullopt, so the steps that depend on the code
// are skipped for them. That differs from an exit with code 0, which has its own effect in run().
std::optional<std::int32_t> exitedCode(const std::optional<LaunchState>& state) {
    if (!state)
        return std::nullopt;
    if (const auto* exited = state->as<LaunchState::Exited>())
        return exited->code;
    return std::nullopt;
}

using UnicodeText::icuString;
using UnicodeText::isASCII;
using UnicodeText::utf8;

// Case-insensitive literal searches with the rules' own folding, for the few texts that decide which
// branches of a pattern a non-ASCII line can match.
class LiteralSearch {
public:
    // Built on first use and then shared; the language makes that initialisation happen once even
    // when several threads arrive together. Only the compiled patterns are shared, while matchers
    // are made by each caller.
    static const LiteralSearch& shared() {
        static const LiteralSearch search;
        return search;
    }
    // Null means the literal was not collected below; presentInOrderICU then keeps the branch.
    const icu::RegexPattern* pattern(std::string_view literal) const {
        const auto it = patterns_.find(literal);
        return it == patterns_.end() ? nullptr : it->second.get();
    }

private:
    // Only needs with a branch are collected, because a non-ASCII line is searched for those
    // alone. A literal used by several rules is compiled once.
    LiteralSearch() {
        for (const auto& rule : rules()) {
            for (const auto& need : rule.needs) {
                if (need.branch.empty())
                    continue;
                for (auto literal : need.inOrder) {
                    if (patterns_.contains(literal))
                        continue;
                    patterns_.emplace(literal,
                                      UnicodeText::constantPattern(literal, UREGEX_CASE_INSENSITIVE | UREGEX_LITERAL));
                }
            }
        }
    }
    // The keys are views, so the rule texts they point at must outlive this map.
    std::map<std::string_view, std::unique_ptr<const icu::RegexPattern>> patterns_;
};

// The rules a line may match, found in one pass over its bytes: an ASCII line holding none of the
// first texts of a rule's needs (in any case) cannot match that rule, and most log lines hold none
// at all. A byte outside ASCII makes every rule possible.
class NeedScreen {
public:
    using Mask = LiteralScreen::Mask;
    static constexpr Mask everyRule = LiteralScreen::everyGroup;

    static const LiteralScreen& shared() {
        static const LiteralScreen screen(texts());
        return screen;
    }

private:
    static std::vector<std::pair<std::string, unsigned>> texts() {
        const auto& table = rules();
        // The rules are constants: more rules than bits, or a need without an ASCII text, is a defect.
        if (table.size() > 64)
            throw std::logic_error("more log rules than the screen can tell apart");
        std::vector<std::pair<std::string, unsigned>> result;
        for (std::size_t r = 0; r < table.size(); ++r) {
            for (const auto& need : table[r].needs) {
                if (need.inOrder.empty() || need.inOrder.front().empty() || !isASCII(need.inOrder.front()))
                    throw std::logic_error("log rule need without an ASCII text");
                // The rule's index doubles as its bit in the mask, which is why the table may not
                // outgrow 64 entries. Only the first text is entered: if it is absent the whole
                // sequence is absent, and if it is present scan() checks the rest.
                result.emplace_back(std::string(need.inOrder.front()), static_cast<unsigned>(r));
            }
        }
        return result;
    }
};

// Tries the rules on one line after another. One per call: matchers are not shared between threads.
class LineScanner {
public:
    // Reserves one slot for each variant of each rule but creates no matcher yet; matcherFor()
    // fills a slot when a line first needs it. rules_ is declared before matchers_ and so is
    // already set when its size is read.
    explicit LineScanner(bool screening) : rules_(rules()), screening_(screening), matchers_(rules_.size()) {
        for (std::size_t i = 0; i < rules_.size(); ++i)
            matchers_[i].resize(rules_[i].variants.size());
    }

    // Calls found(ruleIndex, groups) for each rule that matches the line, in table order.
    template <class Found> void scan(std::string_view line, Found&& found) {
        // Without screening every rule stays a candidate and, further down, variant stays 0, the
        // full pattern.
        const auto candidates = screening_ ? NeedScreen::shared().candidates(line) : NeedScreen::everyRule;
        if (candidates == 0)
            return;
        const bool ascii = screening_ && isASCII(line);
        // The needs are compared byte by byte with this lowered copy, so their texts must be
        // written in lower case to be found.
        if (ascii) {
            lower_.resize(line.size());
            std::transform(line.begin(), line.end(), lower_.begin(),
                           [](char c) { return UnicodeText::asciiLowercased(c); });
        }
        // Converting the line to UTF-16 is put off until a rule needs it, so a line rejected by
        // the byte checks never pays for it.
        textReady_ = false;
        for (std::size_t r = 0; r < rules_.size(); ++r) {
            const auto& rule = rules_[r];
            // A bit mask of absent branches that doubles as the index into the rule's variants.
            // With two branches, the first present and the second absent, it becomes 2. A rule
            // with n such needs therefore requires 2^n variants, ordered by this mask.
            std::size_t variant = 0;
            if (screening_) {
                if (ascii && !(candidates & (NeedScreen::Mask{1} << r)))
                    continue;
                // One present need is enough to try the rule. An ASCII line starts from false, so
                // a rule without any needs is never tried on it; a non-ASCII line starts from
                // true.
                bool possible = !ascii;
                std::size_t bit = 0;
                for (const auto& need : rule.needs) {
                    // For a non-ASCII line a need without a branch counts as present unsearched,
                    // since it can change neither the outcome nor the variant.
                    const bool present = ascii ? presentInOrder(lower_, need.inOrder)
                                               : (need.branch.empty() || presentInOrderICU(line, need.inOrder));
                    possible = possible || present;
                    if (!need.branch.empty()) {
                        if (!present)
                            variant |= std::size_t{1} << bit;
                        // The bit advances only for needs with a branch, so the order of those
                        // needs must agree with the order of the variants.
                        ++bit;
                    }
                }
                if (!possible)
                    continue;
            }
            auto* matcher = matcherFor(r, variant, line);
            if (!matcher)
                continue;
            UErrorCode status = U_ZERO_ERROR;
            // Searching from 0 takes the first match only, so a rule reports at most once for a
            // line.
            if (!matcher->find(0, status) || U_FAILURE(status))
                continue;
            std::vector<std::string> groups;
            const int32_t count = matcher->groupCount();
            groups.reserve(static_cast<std::size_t>(count));
            // Group 0, the whole match, is left out, so groups[0] is the pattern's first capture.
            // A group that took no part becomes an empty string, which keeps the later positions
            // fixed.
            for (int32_t g = 1; g <= count; ++g) {
                status = U_ZERO_ERROR;
                const auto text = matcher->group(g, status);
                groups.push_back(U_SUCCESS(status) ? utf8(text) : std::string());
            }
            found(r, groups);
        }
    }

private:
    // Each text must start after the end of the one before. For "err" then "load" in "load err",
    // the first is found at 5, the search goes on from 8, and the answer is false.
    static bool presentInOrder(std::string_view lower, const std::vector<std::string_view>& inOrder) {
        std::size_t from = 0;
        for (auto literal : inOrder) {
            const auto at = lower.find(literal, from);
            if (at == std::string_view::npos)
                return false;
            from = at + literal.size();
        }
        return true;
    }

    // Does the same with ICU's case folding, because a byte comparison would miss characters such
    // as the Kelvin sign, which matches "k" when case is ignored. When no pattern or matcher is at
    // hand the answer is true: an extra branch costs time, a dropped one could lose a match.
    bool presentInOrderICU(std::string_view line, const std::vector<std::string_view>& inOrder) {
        prepareText(line);
        int32_t from = 0;
        for (auto literal : inOrder) {
            const auto* pattern = LiteralSearch::shared().pattern(literal);
            if (!pattern)
                return true; // cannot tell: keep the branch
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text_, status));
            if (U_FAILURE(status) || !matcher)
                return true;
            if (!matcher->find(from, status) || U_FAILURE(status))
                return false;
            from = matcher->end(status);
            if (U_FAILURE(status))
                return true;
        }
        return true;
    }

    // Converts the line at most once per scan. Raising generation_ marks all matchers from earlier
    // lines as stale.
    void prepareText(std::string_view line) {
        if (textReady_)
            return;
        text_ = icuString(line);
        textReady_ = true;
        ++generation_;
    }

    // An ICU matcher refers to its input instead of copying it, so one last used on an earlier
    // line must be reset before it searches the new contents of text_. If a slot was last used at
    // generation 3 and the current one is 7, it is reset; reusing it this way saves creating a
    // matcher for each line.
    icu::RegexMatcher* matcherFor(std::size_t rule, std::size_t variant, std::string_view line) {
        prepareText(line);
        auto& slot = matchers_[rule][variant];
        UErrorCode status = U_ZERO_ERROR;
        if (!slot.matcher) {
            slot.matcher.reset(rules_[rule].variants[variant]->matcher(text_, status));
            if (U_FAILURE(status)) {
                // Emptying the slot keeps a failed matcher from being reused and lets a later line
                // try again.
                slot.matcher.reset();
                return nullptr;
            }
            slot.generation = generation_;
        } else if (slot.generation != generation_) {
            slot.matcher->reset(text_);
            slot.generation = generation_;
        }
        return slot.matcher.get();
    }

    struct Slot {
        std::unique_ptr<icu::RegexMatcher> matcher;
        std::uint64_t generation = 0;
    };

    const std::vector<Rule>& rules_;
    bool screening_;
    // Indexed by rule, then by variant. The matchers refer to text_, so a scanner must not be
    // moved once it has been used.
    std::vector<std::vector<Slot>> matchers_;
    std::string lower_;
    icu::UnicodeString text_;
    bool textReady_ = false;
    std::uint64_t generation_ = 0;
};

// Findings by id; the first one added for an id stays unless replaced on purpose.
class WorkingSet {
public:
    bool contains(const std::string& id) const { return index_.contains(id); }
    void add(DiagnosticFinding finding) {
        // The id is taken before the finding is moved from.
        auto id = finding.id();
        if (index_.contains(id))
            return;
        index_.emplace(std::move(id), items_.size());
        items_.push_back(std::move(finding));
    }
    void replace(DiagnosticFinding finding) {
        auto id = finding.id();
        if (const auto it = index_.find(id); it != index_.end()) {
            // The new finding takes over the old one's place, so the other positions in index_
            // stay valid.
            items_[it->second] = std::move(finding);
            return;
        }
        index_.emplace(std::move(id), items_.size());
        items_.push_back(std::move(finding));
    }
    void removeKind(Kind kind) {
        std::erase_if(items_, [kind](const DiagnosticFinding& f) { return f.kind == kind; });
        // Erasing shifts the items behind the gap, so the stored positions have to be rebuilt.
        reindex();
    }
    bool hasKindIn(std::initializer_list<Kind> kinds) const {
        return std::any_of(items_.begin(), items_.end(), [&](const DiagnosticFinding& f) {
            return std::find(kinds.begin(), kinds.end(), f.kind) != kinds.end();
        });
    }
    bool empty() const { return items_.empty(); }
    // Empties the items but not index_, so the set must not be used afterwards.
    std::vector<DiagnosticFinding> take() { return std::move(items_); }

private:
    void reindex() {
        index_.clear();
        for (std::size_t i = 0; i < items_.size(); ++i)
            index_.emplace(items_[i].id(), i);
    }
    std::vector<DiagnosticFinding> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Sorts positions instead of findings: each title is composed once, and each finding is moved once
// at the end. Info "B", error "C" and error "A" come out as A, C, B. The sort is stable, so equal
// severity and title keep the order in which the findings were added.
void sortFindings(std::vector<DiagnosticFinding>& findings) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i)
        // Titles compare by Unicode scalar values after canonical composition.
        keys.emplace_back(UnicodeText::canonicallyComposed(findings[i].title), i);
    std::vector<std::size_t> order(findings.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Relies on more serious values of Severity comparing greater.
        if (findings[a].severity != findings[b].severity)
            return findings[a].severity > findings[b].severity;
        return keys[a].first < keys[b].first;
    });
    std::vector<DiagnosticFinding> sorted;
    sorted.reserve(findings.size());
    for (auto i : order)
        sorted.push_back(std::move(findings[i]));
    findings = std::move(sorted);
}

// The steps depend on their order: rules first, then the exit code's removals, then the graphics
// verification, and the exit finding last, because its wording depends on what the set holds by
// then.
std::vector<DiagnosticFinding> run(std::string_view log, const std::optional<LaunchState>& exitState,
                                   std::optional<GraphicsBackendKind> requestedGraphics, bool screening) {
    const auto& table = rules();
    WorkingSet set;
    LineScanner scanner(screening);
    std::string lineText;
    for (auto line : splitLines(log)) {
        bool lineCopied = false;
        scanner.scan(line, [&](std::size_t r, const std::vector<std::string>& groups) {
            const auto& rule = table[r];
            // The line is copied only when a rule matches, and then once for all the rules that
            // match it.
            if (!lineCopied) {
                lineText.assign(line);
                lineCopied = true;
            }
            // Needed even for a repeated finding, because the subject it yields is set before the
            // id is asked for.
            auto texts = rule.make(groups, lineText);
            DiagnosticFinding finding;
            finding.kind = rule.kind;
            finding.severity = rule.severity;
            finding.subject = std::move(texts.subject);
            // The id is read here before title, detail and the rest are filled in, so it must not
            // depend on them; add() would otherwise file the finding under another id.
            if (set.contains(finding.id()))
                return;
            finding.title = std::move(texts.title);
            finding.detail = std::move(texts.detail);
            finding.suggestion = std::move(texts.suggestion);
            finding.evidence = lineText;
            finding.fixes = rule.kind == Kind::missingDLL ? missingDLLFixes(finding.subject) : rule.fixes;
            set.add(std::move(finding));
        });
    }

    const auto code = exitedCode(exitState);
    // Exit code 0 overrules signs of memory shortage in the log. This comes before the next check,
    // so that a dropped outOfMemory finding cannot take a crash finding with it.
    if (code && *code == 0)
        set.removeKind(Kind::outOfMemory);
    // These kinds name a cause, which makes the general crash finding redundant.
    if (set.hasKindIn({Kind::illegalInstruction, Kind::outOfMemory, Kind::graphicsDeviceLost})) {
        set.removeKind(Kind::crash);
    }
    // Whether a rule recognised something in the log, before the graphics verification joins the set.
    const bool logRecognised = !set.empty();
    if (requestedGraphics) {
        // replace() lets the verification win over a finding already held under the same id.
        if (auto verification = GraphicsVerifier::verify(*requestedGraphics, log))
            set.replace(std::move(*verification));
    }
    if (code && *code != 0) {
        const bool nothingElse = set.empty();
        DiagnosticFinding exit;
        exit.kind = Kind::nonZeroExit;
        exit.title = "The game closed with an error (code " + std::to_string(*code) + ")";
        // Beside a recognised problem the log plainly has one, so the detail does not deny it.
        exit.detail =
            logRecognised
                ? "The game ended by itself and reported a problem."
                : "The game ended by itself and reported a problem, but its log has no error Nuvik recognises.";
        exit.subject = std::to_string(*code);
        // With nothing else to point to, this finding carries its own advice and a fix; otherwise
        // it drops to info and refers to the others.
        if (nothingElse) {
            exit.severity = Severity::warning;
            exit.suggestion = "Try Compatibility mode. If that doesn't help, turn on Verbose logging in Advanced → "
                              "Settings and start the game again, so the log says more.";
            exit.fixes = {DiagnosticFix::compatibilityMode};
        } else {
            exit.severity = Severity::info;
            exit.suggestion = "See the other problems for the likely cause.";
        }
        set.replace(std::move(exit));
    }
    auto findings = set.take();
    sortFindings(findings);
    return findings;
}

} // namespace

// The report's log tail and the graphics verifier split through this function too, so all of them
// agree on what a line is.
std::vector<std::string_view> splitLines(std::string_view log) { return UnicodeText::nonEmptyLines(log); }

std::vector<DiagnosticFinding> analyze(std::string_view log, const std::optional<LaunchState>& exitState,
                                       std::optional<GraphicsBackendKind> requestedGraphics) {
    return run(log, exitState, requestedGraphics, true);
}

namespace detail {
std::vector<DiagnosticFinding> analyzeWithoutScreening(std::string_view log,
                                                       const std::optional<LaunchState>& exitState,
                                                       std::optional<GraphicsBackendKind> requestedGraphics) {
    return run(log, exitState, requestedGraphics, false);
}
} // namespace detail

} // namespace DiagnosticService

} // namespace nuvik
