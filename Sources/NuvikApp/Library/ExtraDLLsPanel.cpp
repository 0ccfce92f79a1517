/*
 * Shows the DLLs added to one game and passes adding and removing on to the model. The constructor
 * lays out the fixed parts once, and setGame rebuilds the list of rows when the game's DLLs differ
 * from those shown. The buttons read game_ at the click, so setGame has to run before they can act
 * on the right game.
 */
#include "NuvikApp/Library/ExtraDLLsPanel.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Base/EnumTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nuvik {

bool addDLLEnabled(const std::optional<WinePrefix>& environment) {
    return environment && environment->origin == PrefixOrigin::nuvik;
}

QString dllArchitectureText(const CustomDLL& dll) { return QString::fromUtf8(rawValue(dll.machine)); }

QString extraDLLsExplanation() {
    return QStringLiteral("When a program says a DLL is missing, add the file here and Nuvik puts it in this "
                          "environment and tells Wine to use it. Use the file from the program's own installer or its "
                          "maker: DLL download websites often spread malware. Windows drivers (.sys) can't be used, "
                          "because Wine can't load drivers.");
}

ExtraDLLsPanel::ExtraDLLsPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), panel_(new Panel(QStringLiteral("Extra DLLs"))),
      add_(new GhostCapsule(QStringLiteral("Add DLL\u2026"))) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel_);
    panel_->addContent(
        textLabel(extraDLLsExplanation(), Theme::font(Theme::TextStyle::callout), Color::secondaryStyle, true));
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    addRow->addWidget(add_);
    panel_->contentLayout()->addLayout(addRow);
    connect(add_, &QPushButton::clicked, this, [this] { model_.chooseDLLs(game_); });
}

void ExtraDLLsPanel::setGame(const Game& game) {
    game_ = game;
    // Set ahead of the early return, since the environment can change while the DLL list stays the
    // same.
    add_->setEnabled(addDLLEnabled(model_.prefix(game.prefixID)));
    // The flag covers the first call: a game without DLLs equals the still empty shown_, so "None
    // added." would otherwise not appear.
    if (built_ && shown_ == game.customDLLs)
        return;
    built_ = true;
    shown_ = game.customDLLs;
    removes_.clear();
    if (list_) {
        panel_->contentLayout()->removeWidget(list_);
        // Hidden at once because deleteLater waits for the event loop. That wait also keeps a
        // Remove button alive if its own click led here.
        list_->hide();
        list_->deleteLater();
    }
    list_ = new QWidget;
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (game.customDLLs.empty())
        column->addWidget(
            textLabel(QStringLiteral("None added."), Theme::font(Theme::TextStyle::callout), Color::textTertiary));
    for (const CustomDLL& dll : game.customDLLs) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* icon = new Icon(Glyph::box, Theme::font(Theme::TextStyle::body));
        icon->setForeground(Color::secondaryStyle);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        QFont mono = Theme::font(Theme::TextStyle::callout);
        mono.setFamily(Theme::font(12, QFont::Normal, true).family());
        row->addWidget(textLabel(QString::fromStdString(dll.name), mono, Color::textPrimary), 0, Qt::AlignVCenter);
        row->addWidget(
            textLabel(dllArchitectureText(dll), Theme::font(Theme::TextStyle::caption), Color::secondaryStyle), 0,
            Qt::AlignVCenter);
        row->addStretch(1);
        auto* remove = new GhostCapsule(QStringLiteral("Remove"));
        // The lambda holds its own copy of dll, because the vector being walked belongs to the
        // caller and may be gone by the click.
        connect(remove, &QPushButton::clicked, this, [this, dll] { model_.removeDLL(dll, game_); });
        removes_.push_back(remove);
        row->addWidget(remove, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    // A fixed index puts each rebuilt list back in the same place, not below the Add row.
    panel_->contentLayout()->insertWidget(1, list_);
}

} // namespace nuvik
