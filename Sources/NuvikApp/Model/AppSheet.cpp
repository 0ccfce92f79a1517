/*
 * Converts wizard pages to and from integers and turns a sheet's kind into its text identity.
 */
#include "NuvikApp/Model/AppSheet.h"

namespace nuvik {

int rawValue(WizardPage page) { return static_cast<int>(page); }

std::optional<WizardPage> wizardPage(int rawValue) {
    // 3 is WizardPage::done; a page added after it is refused until this bound rises.
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<WizardPage>(rawValue);
}

QString AppSheet::id() const {
    switch (kind) {
    case Kind::wizard:
        // The install page gives "wizard-2", so turning the page changes the identity.
        return QStringLiteral("wizard-") + QString::number(rawValue(page));
    case Kind::terms:
        return QStringLiteral("terms");
    case Kind::guide:
        return QStringLiteral("guide");
    case Kind::licences:
        return QStringLiteral("licences");
    case Kind::storeGame:
        return QStringLiteral("store-game");
    }
    return {};
}

} // namespace nuvik
