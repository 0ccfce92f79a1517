/*
 * Builds the modal question asked before a program runs and carries the answer back to the model.
 * The sheet keeps its own copy of the pending launch, and launchConfirmationDetails turns that
 * copy into the label and value rows the constructor lays out. Cancelling ends in reject, which
 * only clears the model's pending launch. The Run button goes through runConfirmed, which clears
 * it too and then hands the copy and the checkbox's value to confirmLaunch.
 */
#include "NuvikApp/Shell/LaunchConfirmationSheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Launch/ArgumentParser.h"
#include "NuvikCore/Launch/LogRedactor.h"

namespace nuvik {
namespace {

// With the padding on both sides the content is 560 - 2 × 24 = 512 pixels wide, which the wrapped
// texts and the value column have to fit.
constexpr int sheetWidth = 560;
constexpr int padding = 24;
constexpr int itemSpacing = 14;
constexpr int valueLines = 2;

// The size is passed along because a string_view need not end in a null byte.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* text(const QString& value, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(value);
    // Without this Qt guesses the format and would render a string that looks like HTML as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    Theme::setForeground(*label, colour);
    return label;
}

} // namespace

std::vector<std::pair<QString, QString>> launchConfirmationDetails(const PendingLaunch& pending) {
    const std::filesystem::path executable = pending.game.executableURL();
    const std::string folder = executable.parent_path().string();
    QString runtime = qText(pending.runtime.displayName());
    if (pending.runtime.requiresRosetta())
        runtime += QStringLiteral(" (Rosetta 2)");
    // An empty argument list shows as a dash, so the row never looks as if its value failed to
    // load.
    const QString arguments =
        pending.game.arguments.empty() ? QStringLiteral("\u2014") : qText(ArgumentParser::join(pending.game.arguments));
    // The constructor also uses each label as the object name of its value widget, so renaming a
    // label changes what a lookup by name finds.
    return {
        {QStringLiteral("Program"), qText(executable.filename().string())},
        {QStringLiteral("Location"), qText(LogRedactor::redact(folder, LogRedactor::homePath()))},
        {QStringLiteral("Architecture"),
         qText(rawValue(pending.info.machine)) + QStringLiteral(", ") + qText(rawValue(pending.info.subsystem))},
        {QStringLiteral("Runtime"), runtime},
        {QStringLiteral("Environment"), qText(pending.prefix.name)},
        {QStringLiteral("Graphics"),
         qText(displayName(pending.game.graphics.backend)) + QStringLiteral(" (requested)")},
        {QStringLiteral("Arguments"), arguments},
        {QStringLiteral("Privileges"), QStringLiteral("Standard user (never administrator)")},
    };
}

LaunchConfirmationSheet::LaunchConfirmationSheet(AppModel& model, PendingLaunch pending, QWidget* parent)
    : QDialog(parent), model_(model), pending_(std::move(pending)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Run this Windows program?"));
    setFixedWidth(sheetWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(itemSpacing);

    QFont titleFont = Theme::font(Theme::TextStyle::title2);
    titleFont.setWeight(QFont::Bold);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* icon = new Icon(glyphFromSymbolName("exclamationmark.shield.fill"), titleFont);
    icon->setForeground(Color::caution);
    titleRow->addWidget(icon);
    titleRow->addWidget(text(QStringLiteral("Run this Windows program?"), titleFont, Color::caution), 1);
    stack->addLayout(titleRow);

    stack->addWidget(text(QStringLiteral("Windows programs run with your user permissions inside the selected "
                                         "environment. Only run software you trust."),
                          Theme::font(Theme::TextStyle::body), Color::secondaryStyle));

    const QFont detailFont = Theme::font(Theme::TextStyle::callout);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto& [label, value] : launchConfirmationDetails(pending_)) {
        auto* name = text(label, detailFont, Color::secondaryStyle);
        // text() turns wrapping on; without it the label column keeps each label on one line, and
        // column 1 takes the remaining width through its stretch.
        name->setWordWrap(false);
        grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignTop);
        // A long path or name wraps at most once, anywhere; the rest is cut with "…" rather than
        // growing the sheet, and shows whole in the tooltip.
        auto* detail = new ElidedLabel(value, detailFont, Color::primaryStyle);
        detail->setObjectName(label);
        detail->setMaximumLines(valueLines);
        detail->setElideMode(Qt::ElideRight);
        detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(detail, row, 1);
        ++row;
    }
    stack->addLayout(grid);

    remember_ = new QCheckBox(QStringLiteral("Don\u2019t ask again for this exact file (asks again if it changes)"));
    remember_->setChecked(true);
    stack->addWidget(remember_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    // Push buttons in a QDialog are auto-default, so a focused Cancel would otherwise take the
    // Return key over from Run.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &LaunchConfirmationSheet::reject);
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    run_ = new PrimaryCapsule(QStringLiteral("Run"), Color::textPrimary);
    run_->setDefault(true);
    connect(run_, &QPushButton::clicked, this, &LaunchConfirmationSheet::runConfirmed);
    buttons->addWidget(run_, 0, Qt::AlignVCenter);
    stack->addLayout(buttons);
    run_->setFocus();
}

bool LaunchConfirmationSheet::remember() const { return remember_->isChecked(); }

// Qt also comes here for Escape and for the window's close button, so those drop the pending
// launch just as Cancel does.
void LaunchConfirmationSheet::reject() {
    model_.setPendingLaunch(std::nullopt);
    QDialog::reject();
}

void LaunchConfirmationSheet::runConfirmed() {
    const bool keep = remember();
    // Both values are taken before the model changes: clearing the pending launch can make
    // RootView sync its sheets and close this one.
    const PendingLaunch pending = pending_;
    // Cleared before confirmLaunch, so that nothing confirmLaunch sets on the model is wiped by
    // this call.
    model_.setPendingLaunch(std::nullopt);
    accept();
    model_.confirmLaunch(pending, keep);
}

} // namespace nuvik
