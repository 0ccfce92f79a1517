// What the main window shows: its pages, the Advanced page's tabs, the first-run wizard's pages
// and the sheet (or wizard page) over the window.
#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <utility>

#include "NuvikCore/Base/EnumTable.h"

namespace nuvik {

enum class SidebarItem { library, setup, advanced, dovek };

template <> struct EnumTraits<SidebarItem> {
    static constexpr std::pair<SidebarItem, std::string_view> raw[] = {{SidebarItem::library, "library"},
                                                                       {SidebarItem::setup, "setup"},
                                                                       {SidebarItem::advanced, "advanced"},
                                                                       {SidebarItem::dovek, "dovek"}};
};

enum class AdvancedTab { environments, diagnostics, performance, settings };

template <> struct EnumTraits<AdvancedTab> {
    static constexpr std::pair<AdvancedTab, std::string_view> raw[] = {{AdvancedTab::environments, "environments"},
                                                                       {AdvancedTab::diagnostics, "diagnostics"},
                                                                       {AdvancedTab::performance, "performance"},
                                                                       {AdvancedTab::settings, "settings"}};
};

// Integer raw values 0 to 3, in page order.
enum class WizardPage { welcome = 0, terms = 1, install = 2, done = 3 };

int rawValue(WizardPage page);
// Nothing outside 0 to 3.
std::optional<WizardPage> wizardPage(int rawValue);

// The sheet of the main window; the wizard carries its page.
struct AppSheet {
    enum class Kind { wizard, terms, guide, licences, storeGame };

    Kind kind = Kind::terms;
    // Meaningful for `wizard` only.
    WizardPage page = WizardPage::welcome;

    static AppSheet wizard(WizardPage page) { return {Kind::wizard, page}; }
    static AppSheet terms() { return {Kind::terms, WizardPage::welcome}; }
    static AppSheet guide() { return {Kind::guide, WizardPage::welcome}; }
    static AppSheet licences() { return {Kind::licences, WizardPage::welcome}; }
    static AppSheet storeGame() { return {Kind::storeGame, WizardPage::welcome}; }

    // "wizard-<page>", "terms", "guide", "licences", "store-game": a new identity presents a new sheet.
    QString id() const;

    bool operator==(const AppSheet& other) const {
        return kind == other.kind && (kind != Kind::wizard || page == other.page);
    }
};

} // namespace nuvik
