// The "Run this Windows program?" sheet: what is about to run, where and how, with the choice to
// remember this exact file. Both buttons clear the model's pending launch first.
#pragma once

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

#include "NuvikApp/Model/AlertItem.h"

class QCheckBox;
class QPushButton;

namespace nuvik {

class AppModel;

// The detail rows, label and value, in the order the sheet shows them.
std::vector<std::pair<QString, QString>> launchConfirmationDetails(const PendingLaunch& pending);

class LaunchConfirmationSheet : public QDialog {
    Q_OBJECT
public:
    // The remember choice starts on.
    LaunchConfirmationSheet(AppModel& model, PendingLaunch pending, QWidget* parent);

    bool remember() const;
    QCheckBox* rememberToggle() const { return remember_; }
    QPushButton* runButton() const { return run_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void reject() override;

private:
    void runConfirmed();

    AppModel& model_;
    PendingLaunch pending_;
    QCheckBox* remember_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace nuvik
