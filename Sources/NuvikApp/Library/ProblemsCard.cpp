/*
 * Builds a card listing a game's diagnostic findings with buttons for their fixes, and the
 * confirmation of the last fix applied. The free functions decide what is shown; setGame reads
 * findings and the applied fix from the model, reduces them to a signature and rebuilds the panel
 * only when needed. Button clicks go out through PageActions or change the model's selection. The
 * card does not listen to the model itself, so setGame has to be called again for changes to
 * appear.
 */
#include "NuvikApp/Library/ProblemsCard.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/FindingRow.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/PopUpMenu.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/PageActions.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Model/AppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvik {

std::vector<DiagnosticFinding> shownProblems(const std::vector<DiagnosticFinding>& findings) {
    std::vector<DiagnosticFinding> problems;
    for (const auto& finding : findings)
        if (finding.severity != DiagnosticFinding::Severity::info)
            problems.push_back(finding);
    return problems;
}

// Problems win over a confirmation: with both present the title is "What went wrong", and the
// confirmation still gets its own row. With neither there is no title, which setGame takes as no
// card.
std::optional<QString> problemsCardTitle(std::size_t problems, bool hasConfirmation) {
    if (problems > 0)
        return QStringLiteral("What went wrong");
    if (hasConfirmation)
        return QStringLiteral("Fixed");
    return std::nullopt;
}

std::vector<DiagnosticFix> applicableFixes(const DiagnosticFinding& finding,
                                           const std::function<bool(DiagnosticFix)>& canApply) {
    std::vector<DiagnosticFix> fixes;
    for (DiagnosticFix fix : finding.fixes)
        if (canApply(fix))
            fixes.push_back(fix);
    return fixes;
}

// The limit of four matches the three rows setGame builds: three problems all fit and need no
// button, while four give three rows and "Show all 4".
std::optional<QString> showAllTitle(std::size_t problems) {
    if (problems < 4)
        return std::nullopt;
    return QString::asprintf("Show all %lld", static_cast<long long>(problems));
}

ProblemsCard::ProblemsCard(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Starts hidden because there is nothing to show until setGame finds a title.
    hide();
}

QString ProblemsCard::title() const { return panel_ && panel_->caption() ? panel_->caption()->text() : QString(); }

void ProblemsCard::setGame(const Game& game) {
    game_ = game;
    const auto found = model_.findings().find(game.id);
    // A game without an entry in the findings map counts as one with no problems.
    const auto problems =
        shownProblems(found == model_.findings().end() ? std::vector<DiagnosticFinding>{} : found->second);
    const auto confirmation = model_.appliedFix().find(game.id);
    const std::optional<QString> confirmText =
        confirmation == model_.appliedFix().end() ? std::nullopt : std::optional<QString>(confirmation->second);
    AppModel* m = &model_;
    // The predicate holds its own copy of the game, and the click handlers below do the same, so a
    // button acts on the game it was built for.
    auto canApply = [m, game](DiagnosticFix fix) { return PageActions::canApply(*m, fix, game); };

    // The signature joins the confirmation (or "-"), each problem's id and the titles of its
    // applicable fixes. A fix that becomes applicable or stops being so therefore changes it even
    // when the findings stay the same.
    QStringList parts;
    parts << confirmText.value_or(QStringLiteral("-"));
    for (const auto& problem : problems) {
        parts << QString::fromStdString(problem.id());
        for (DiagnosticFix fix : applicableFixes(problem, canApply))
            parts << QString::fromUtf8(nuvik::title(fix));
    }
    const QString signature = parts.join(QLatin1Char('|'));
    // Keeping the panel for an unchanged signature avoids replacing buttons under the pointer on
    // repeated calls. Without a panel the code goes on, which costs little as it soon returns at
    // the missing title.
    if (signature == signature_ && panel_)
        return;
    signature_ = signature;

    if (panel_) {
        layout()->removeWidget(panel_);
        // Hidden at once but deleted later: the call may come from within a click handler of one
        // of this panel's own buttons, which must survive until that handler returns.
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    // These pointers refer to children of the panel being discarded, so they are cleared before
    // the early return below, not only when new rows are built.
    rows_ = 0;
    fixButtons_.clear();
    moreButtons_.clear();
    moreFixes_.clear();
    showAll_ = nullptr;
    const auto cardTitle = problemsCardTitle(problems.size(), confirmText.has_value());
    setVisible(cardTitle.has_value());
    if (!cardTitle)
        return;
    panel_ = new Panel(*cardTitle);
    layout()->addWidget(panel_);
    if (confirmText) {
        auto* row = new QHBoxLayout;
        auto* icon = new Icon(glyphFromSymbolName("checkmark.circle.fill"), Theme::font(Theme::TextStyle::body));
        icon->setForeground(Color::textSecondary);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(textLabel(*confirmText, Theme::font(Theme::TextStyle::body), Color::textPrimary, true), 1);
        panel_->contentLayout()->addLayout(row);
    }
    // Only the first three problems in the model's order get a row; the title and "Show all" still
    // use the full count.
    for (std::size_t i = 0; i < problems.size() && i < 3; ++i) {
        const DiagnosticFinding finding = problems[i];
        auto* row = new QHBoxLayout;
        const auto fixes = applicableFixes(finding, canApply);
        row->addWidget(new FindingRow(findingAsShown(finding, !fixes.empty())), 1, Qt::AlignTop);
        if (!fixes.empty()) {
            auto* buttons = new QVBoxLayout;
            buttons->setSpacing(6);
            // The first applicable fix becomes the prominent button and the others go into the
            // menu: with fixes A, B and C, A is the button and the menu lists B and C.
            auto* first = new PrimaryCapsule(QString::fromUtf8(nuvik::title(fixes.front())), Color::textPrimary);
            connect(first, &QPushButton::clicked, this,
                    [m, fix = fixes.front(), finding, game] { PageActions::apply(*m, fix, finding, game); });
            buttons->addWidget(first, 0, Qt::AlignRight);
            fixButtons_.push_back(first);
            if (fixes.size() >= 2) {
                auto* more = new QPushButton(QStringLiteral("More Fixes"));
                more->setFlat(true);
                more->setCursor(Qt::PointingHandCursor);
                std::vector<DiagnosticFix> rest(fixes.begin() + 1, fixes.end());
                connect(more, &QPushButton::clicked, this, [m, rest, finding, game] {
                    std::vector<MenuChoice> choices;
                    for (DiagnosticFix fix : rest)
                        choices.push_back({QString::fromUtf8(nuvik::title(fix)), true, false, false,
                                           [m, fix, finding, game] { PageActions::apply(*m, fix, finding, game); }});
                    popUpMenu(choices);
                });
                buttons->addWidget(more, 0, Qt::AlignRight);
                // Button and list are appended together, so the same index in both vectors refers
                // to the same row. Rows with fewer than two fixes add to neither.
                moreButtons_.push_back(more);
                moreFixes_.push_back(rest);
            }
            buttons->addStretch(1);
            row->addLayout(buttons);
        }
        panel_->contentLayout()->addLayout(row);
        ++rows_;
    }
    if (auto showAll = showAllTitle(problems.size())) {
        showAll_ = new QPushButton(*showAll);
        showAll_->setFlat(true);
        showAll_->setCursor(Qt::PointingHandCursor);
        connect(showAll_, &QPushButton::clicked, this, [m] {
            m->setAdvancedTab(AdvancedTab::diagnostics);
            m->setSelection(SidebarItem::advanced);
        });
        panel_->contentLayout()->addWidget(showAll_, 0, Qt::AlignLeft);
    }
}

} // namespace nuvik
