/*
 * Shows the chosen Advanced tab under a strip of checkable segments, with the model holding the
 * choice. A click writes the tab to the model and nothing else; the model's advancedTabChanged
 * signal then brings refresh, which checks the matching segment and swaps the view if the tab
 * differs. A segment's id in the button group is the tab's enum value, so clicks and refreshes
 * translate by a plain cast.
 */
#include "NuvikApp/Advanced/AdvancedView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "NuvikApp/Advanced/DiagnosticsView.h"
#include "NuvikApp/Advanced/EnvironmentsView.h"
#include "NuvikApp/Advanced/PerformanceView.h"
#include "NuvikApp/Advanced/SettingsView.h"
#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/Theme.h"

namespace nuvik {

namespace {

// One segment of the control: the selected one on a lighter capsule.
class Segment : public QPushButton {
public:
    explicit Segment(const QString& title) : QPushButton(title) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(Theme::font(12, QFont::Medium));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::white(0.16));
            // The inset of 2 leaves a rim of the track visible: a segment 130 wide and 26 high
            // gets a capsule of 126 by 22. The radius 6 is the track's 8 less that inset, which
            // keeps the corners concentric.
            painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6));
        }
        painter.setPen(isChecked() ? Color::textPrimary : Color::textSecondary);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

class SegmentTrack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::white(0.06));
        painter.drawPath(continuousRoundedRect(QRectF(rect()), 8));
    }
};

} // namespace

// The order here is the order of the segments on screen, since the constructor adds them as it
// walks the list.
const std::vector<std::pair<AdvancedTab, QString>>& advancedTabLabels() {
    static const std::vector<std::pair<AdvancedTab, QString>> labels = {
        {AdvancedTab::environments, QStringLiteral("Environments")},
        {AdvancedTab::diagnostics, QStringLiteral("Diagnostics")},
        {AdvancedTab::performance, QStringLiteral("Performance")},
        {AdvancedTab::settings, QStringLiteral("Settings")},
    };
    return labels;
}

AdvancedView::AdvancedView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), segments_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
    auto* track = new SegmentTrack;
    track->setMaximumWidth(520);
    auto* row = new QHBoxLayout(track);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const auto& [tab, label] : advancedTabLabels()) {
        auto* segment = new Segment(label);
        segments_->addButton(segment, static_cast<int>(tab));
        row->addWidget(segment);
    }
    segments_->setExclusive(true);
    connect(segments_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.setAdvancedTab(static_cast<AdvancedTab>(id)); });

    layout_->setContentsMargins(0, 24, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(track, 0, Qt::AlignHCenter);
    connect(&model_, &AppModel::advancedTabChanged, this, &AdvancedView::refresh);
    // Called directly because shownTab_ starts as environments: if the model is at that tab too,
    // refresh would see no difference and leave the page without a view.
    showTab(model_.advancedTab());
    refresh();
}

void AdvancedView::refresh() {
    const AdvancedTab tab = model_.advancedTab();
    // setChecked does not emit idClicked, so following the model here does not write back to it.
    if (QAbstractButton* segment = segments_->button(static_cast<int>(tab)))
        segment->setChecked(true);
    if (tab != shownTab_)
        showTab(tab);
}

void AdvancedView::showTab(AdvancedTab tab) {
    // The old view is hidden at once but deleted only from the event loop, so a tab change started
    // by one of its own widgets does not destroy that widget in the middle of its signal.
    if (tabView_) {
        layout_->removeWidget(tabView_);
        tabView_->hide();
        tabView_->deleteLater();
    }
    shownTab_ = tab;
    switch (tab) {
    case AdvancedTab::environments:
        tabView_ = new EnvironmentsView(model_);
        break;
    case AdvancedTab::diagnostics:
        tabView_ = new DiagnosticsView(model_);
        break;
    case AdvancedTab::performance:
        tabView_ = new PerformanceView(model_);
        break;
    case AdvancedTab::settings:
        tabView_ = new SettingsView(model_);
        break;
    }
    layout_->addWidget(tabView_, 1);
    tabView_->show();
}

} // namespace nuvik
