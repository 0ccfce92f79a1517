// The Advanced page: a segmented control over the four tabs (environments, diagnostics,
// performance, settings) and the selected tab below it. The selection lives in the model, so other
// pages can open the page at a tab.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include "NuvikApp/Model/AppModel.h"

class QButtonGroup;
class QVBoxLayout;

namespace nuvik {

// The tabs in order with their labels.
const std::vector<std::pair<AdvancedTab, QString>>& advancedTabLabels();

class AdvancedView : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedView(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    // The tab whose view is shown, and that view.
    AdvancedTab shownTab() const { return shownTab_; }
    QWidget* tabView() const { return tabView_; }
    QButtonGroup* segments() const { return segments_; }

private:
    // A tab's view starts afresh each time its tab is chosen.
    void showTab(AdvancedTab tab);

    AppModel& model_;
    QButtonGroup* segments_;
    QVBoxLayout* layout_;
    AdvancedTab shownTab_ = AdvancedTab::environments;
    QWidget* tabView_ = nullptr;
};

} // namespace nuvik
