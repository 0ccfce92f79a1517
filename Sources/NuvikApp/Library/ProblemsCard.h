// The game page's card of what went wrong at the last launch (or what the checks before it found),
// at most three problems with their one-click fixes, and the confirmation of the last fix.
#pragma once

#include "NuvikCore/Diagnostics/DiagnosticFinding.h"
#include "NuvikCore/Library/Game.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace nuvik {

class AppModel;
class Panel;

// ---- Rules

// Warnings and errors in the model's order.
std::vector<DiagnosticFinding> shownProblems(const std::vector<DiagnosticFinding>& findings);
// "What went wrong", "Fixed" or nothing (no card).
std::optional<QString> problemsCardTitle(std::size_t problems, bool hasConfirmation);
// The finding's fixes that apply now, in the finding's order.
std::vector<DiagnosticFix> applicableFixes(const DiagnosticFinding& finding,
                                           const std::function<bool(DiagnosticFix)>& canApply);
// "Show all 4" from four problems on; nothing below.
std::optional<QString> showAllTitle(std::size_t problems);

class ProblemsCard : public QWidget {
    Q_OBJECT
public:
    explicit ProblemsCard(AppModel& model, QWidget* parent = nullptr);
    void setGame(const Game& game);
    // For tests.
    QString title() const;
    int rowCount() const { return rows_; }
    const std::vector<QPushButton*>& fixButtons() const { return fixButtons_; }
    const std::vector<QPushButton*>& moreFixesButtons() const { return moreButtons_; }
    // What each "More Fixes" menu lists, in the order of the buttons.
    const std::vector<std::vector<DiagnosticFix>>& moreFixes() const { return moreFixes_; }
    QPushButton* showAllButton() const { return showAll_; }

private:
    AppModel& model_;
    Game game_;
    Panel* panel_ = nullptr;
    QString signature_;
    int rows_ = 0;
    std::vector<QPushButton*> fixButtons_;
    std::vector<QPushButton*> moreButtons_;
    std::vector<std::vector<DiagnosticFix>> moreFixes_;
    QPushButton* showAll_ = nullptr;
};

} // namespace nuvik
