// One-click fixes: which of a finding's fixes can still work for a game, and carrying one out with
// the confirmation text the problems card shows.
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>

#include "NuvikCore/Installers/VisualCppRuntime.h"

namespace nuvik {
namespace {

// Groups the fixes that act on the game's Wine environment itself. canApply uses it to demand an
// environment that Nuvik may change.
bool isEnvironmentFix(DiagnosticFix fix) {
    return fix == DiagnosticFix::installVisualCpp || fix == DiagnosticFix::installDotNet ||
           fix == DiagnosticFix::stopEnvironment;
}

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

// Rules out environment fixes that have nowhere to run, then hands what is known about the game to
// applies, which decides the rest.
bool AppModel::canApply(DiagnosticFix fix, const std::optional<WinePrefix>& environment, const Game& game) const {
    // Must stay ahead of the Visual C++ check: that one dereferences environment, and past this
    // line installVisualCpp implies there is one.
    if (isEnvironmentFix(fix) && (!environment || environment->origin == PrefixOrigin::crossover))
        return false;
    if (fix == DiagnosticFix::installVisualCpp && !VisualCppRuntime::canInstall(*environment))
        return false;
    // Stays empty for a game without stored traits; no scan is started just to answer this
    // question.
    std::optional<GameTraits> known;
    if (auto it = traits_.find(game.id); it != traits_.end())
        known = it->second;
    // With no environment both components count as installed, so nothing is reported missing from
    // a place that does not exist.
    const bool visualCpp = !environment || isInstalled(WindowsComponent::visualCpp, *environment);
    const bool dotNet = !environment || isInstalled(WindowsComponent::dotNet, *environment);
    return applies(fix, game, capabilities(game), known, visualCpp, dotNet, hasD3DMetalRuntime());
}

void AppModel::apply(DiagnosticFix fix, const DiagnosticFinding& finding, const Game& game) {
    switch (fix) {
    case DiagnosticFix::installVisualCpp:
    case DiagnosticFix::installDotNet:
        if (const auto environment = prefix(game.prefixID))
            installComponents(
                {fix == DiagnosticFix::installVisualCpp ? WindowsComponent::visualCpp : WindowsComponent::dotNet},
                *environment);
        break;
    case DiagnosticFix::stopEnvironment:
        if (const auto environment = prefix(game.prefixID))
            stopAllPrograms(*environment);
        break;
    // This case and the next two return instead of breaking: they only open a further step, so the
    // finding stays and no confirmation is recorded.
    case DiagnosticFix::addD3DMetal:
        importD3DMetal();
        return;
    case DiagnosticFix::openSetup:
        setSelection(SidebarItem::setup);
        return;
    case DiagnosticFix::addDLL:
        chooseDLLs(game);
        return;
    default: {
        // The game's record is edited as a copy. The nuvik:: prefix is needed because this member
        // function hides the free function apply.
        Game changed = game;
        nuvik::apply(fix, changed);
        // A failed save keeps the finding and records nothing: the alert alone stands.
        if (!saveGameRecord(changed))
            return;
        break;
    }
    }

    // Tested first because findings[game.id] would create an empty entry for a game that has none.
    if (findings_.count(game.id)) {
        // Copied before erasing, since finding may refer to an element of the very list being
        // changed.
        const std::string answered = finding.id();
        change(
            findings_,
            [&](auto& findings) {
                std::erase_if(findings[game.id], [&](const DiagnosticFinding& f) { return f.id() == answered; });
            },
            &AppModel::findingsChanged);
    }
    // An empty sentence selects the "started" wording, built from the fix's title; otherwise the
    // text says what was done and invites another try.
    const std::string_view sentence = done(fix);
    const QString text = sentence.empty() ? qText(title(fix)) + QStringLiteral(": started. Press Play when it's done.")
                                          : qText(sentence) + QStringLiteral(" Press Play to try again.");
    change(
        appliedFix_, [&](auto& applied) { applied[game.id] = text; }, &AppModel::appliedFixChanged);
}

} // namespace nuvik
