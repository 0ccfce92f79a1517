#include "NuvikApp/Shell/RootView.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "NuvikApp/Advanced/AdvancedView.h"
#include "NuvikApp/Documents/DocumentSheets.h"
#include "NuvikApp/Documents/DovekView.h"
#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/AddGameSheet.h"
#include "NuvikApp/Library/InstallGameSheet.h"
#include "NuvikApp/Library/LibraryView.h"
#include "NuvikApp/Library/StoreGameSheet.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Model/Updater.h"
#include "NuvikApp/Setup/SetupView.h"
#include "NuvikApp/Setup/SetupWizardPanel.h"
#include "NuvikApp/Shell/LaunchConfirmationSheet.h"
#include "NuvikApp/Shell/TopBar.h"

namespace nuvik {
namespace {

constexpr double cardRadius = 18;
constexpr double shadowRadius = 30;
constexpr double shadowOffset = 10;
// The wizard card's size while no panel gives one.
constexpr QSize emptyCardSize(560, 440);

// Room a window manager's title bar takes beside the title: its buttons on one side, the icon and
// padding on the other.
constexpr int titleBarChrome = 160;

// The box is at least as wide as its window title needs in a title bar. Setting a text lays the box
// out anew, so this comes after them.
void fitWindowTitle(QMessageBox& box) {
    QFont font = box.font();
    font.setBold(true);
    const int wanted = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + titleBarChrome;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

QString pathKey(const std::optional<std::filesystem::path>& path) {
    return path ? QString::fromStdString(path->string()) : QString();
}

// The card the wizard panel sits on: its grey fill, and a border drawn over the panel.
class WizardCard : public QWidget {
public:
    explicit WizardCard(QWidget* parent) : QWidget(parent), border_(new Border(this)) {
        setAttribute(Qt::WA_StyledBackground, false);
    }
    void setPanel(QWidget* panel) {
        if (auto* old = layout())
            delete old;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (panel)
            layout->addWidget(panel);
        border_->raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(rect(), cardRadius), Color::grey(0.13));
    }
    void resizeEvent(QResizeEvent*) override {
        border_->setGeometry(rect());
        // The panel is clipped to the card's shape.
        setMask(QRegion(continuousRoundedRect(rect(), cardRadius).toFillPolygon().toPolygon()));
    }

private:
    class Border : public QWidget {
    public:
        explicit Border(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            strokeInside(painter, rect(), cardRadius, 1, Color::white(0.08));
        }
    };
    Border* border_;
};

} // namespace

// MARK: Dialog placement

DialogPlacement::DialogPlacement(QWidget* window) : QObject(window), window_(window) { qApp->installEventFilter(this); }

QPoint DialogPlacement::centredOn(const QWidget& window, const QSize& dialogSize) {
    QRect placed(QPoint(), dialogSize);
    placed.moveCenter(window.frameGeometry().center());
    if (const QScreen* screen = window.screen()) {
        const QRect available = screen->availableGeometry();
        placed.moveLeft(std::clamp(placed.left(), available.left(),
                                   std::max(available.left(), available.right() - placed.width())));
        placed.moveTop(
            std::clamp(placed.top(), available.top(), std::max(available.top(), available.bottom() - placed.height())));
    }
    return placed.topLeft();
}

bool DialogPlacement::eventFilter(QObject* watched, QEvent* event) {
    const bool shown = event->type() == QEvent::Show;
    if ((!shown && event->type() != QEvent::Resize) || event->spontaneous() || !watched->isWidgetType())
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow())
        return false;
    // A sheet that grows as its content arrives (a scan's results) after it opened. Its resize goes to
    // the window manager with the position Qt last knew, which can still be the one the dialog was
    // made at, the screen's corner: placing it again sends the right one, and keeps it centred.
    const bool grown = !shown && dialog->isVisible();
    if (!shown && !grown)
        return false;
    // A dialog of this window, or of a dialog of it.
    const QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    while (owner && owner != window_->window() && owner->parentWidget())
        owner = owner->parentWidget()->window();
    if (owner != window_->window() || !owner->isVisible())
        return false;
    // As tall as its wrapped lines need at its own width: Qt sizes a dialog for the width its content
    // would like, which a long name makes far wider than a sheet of fixed width.
    if (QLayout* layout = dialog->layout(); shown && layout && layout->hasHeightForWidth()) {
        const int needed = layout->totalHeightForWidth(dialog->width());
        if (needed > dialog->height() && needed <= dialog->maximumHeight())
            dialog->resize(dialog->width(), needed);
    }
    // Placed here, from the window's frame, before the dialog is mapped: Qt's own placement guesses
    // the frames' sizes and leaves a dialog without a position of its own, for the window manager to
    // choose.
    const QSize size =
        grown ? static_cast<QResizeEvent*>(event)->size() + (dialog->frameGeometry().size() - dialog->geometry().size())
              : dialog->frameGeometry().size();
    dialog->move(centredOn(*owner, size));
    return false;
}

// MARK: Sheet places

void SheetSlot::sync(const std::optional<QString>& key, const Make& make, std::function<void()> onClosed) {
    if (key == key_ && (dialog_ || !key))
        return;
    close();
    key_ = key;
    if (!key)
        return;
    QDialog* dialog = make();
    if (!dialog)
        return;
    dialog_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, onClosed = std::move(onClosed)] {
        if (dialog_ != dialog)
            return;
        dialog_ = nullptr;
        key_.reset();
        if (onClosed)
            onClosed();
    });
    dialog->open();
}

void SheetSlot::close() {
    if (QDialog* dialog = dialog_) {
        // Closed because the model moved on: nothing to write back.
        dialog_ = nullptr;
        dialog->disconnect(dialog);
        dialog->close();
    }
    key_.reset();
}

// MARK: Wizard overlay

WizardOverlay::WizardOverlay(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), card_(new WizardCard(this)) {
    hide();
}

void WizardOverlay::showPage(WizardPage page) {
    if (page_ == page && isVisible())
        return;
    page_ = page;
    // The card's identity is the page: a fresh panel starting at the new page.
    auto* card = static_cast<WizardCard*>(card_);
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
    }
    panel_ = new SetupWizardPanel(model_, page, card);
    card->setPanel(panel_);
    placeCard();
    show();
    raise();
}

void WizardOverlay::placeCard() {
    // A panel of fixed size gives it as its minimum; its size hint may be smaller.
    const QSize wanted = panel_ ? panel_->sizeHint().expandedTo(panel_->minimumSize()) : emptyCardSize;
    // The whole panel, buttons included, down to the window's smallest size, even where that leaves
    // little of the window around it.
    const QSize size = wanted.boundedTo(this->size());
    card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void WizardOverlay::resizeEvent(QResizeEvent*) { placeCard(); }

void WizardOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Color::black(0.5));
    // A soft shadow under the card: rings that fade outwards, offset downwards.
    const QRectF card = QRectF(card_->geometry()).translated(0, shadowOffset);
    constexpr int rings = 15;
    for (int ring = rings; ring >= 1; --ring) {
        const double spread = shadowRadius * ring / rings;
        const double weight = 1.0 - double(ring) / (rings + 1);
        painter.fillPath(continuousRoundedRect(card.adjusted(-spread, -spread, spread, spread), cardRadius + spread),
                         Color::black(0.5 * weight * weight / rings * 3));
    }
}

// MARK: Root view

QWidget* RootView::makePage(SidebarItem item, AppModel& model, QWidget* parent) {
    switch (item) {
    case SidebarItem::dovek:
        return new DovekView(parent);
    case SidebarItem::library:
        return new LibraryView(model, parent);
    case SidebarItem::setup:
        return new SetupView(model, parent);
    case SidebarItem::advanced:
        return new AdvancedView(model, parent);
    }
    // A page that is not part of this build yet leaves its area empty.
    return new QWidget(parent);
}

RootView::RootView(AppModel& model, std::function<void(const QString&)> openWindow, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    topBar_ = new TopBar(model_, {SidebarItem::library, SidebarItem::setup, SidebarItem::advanced},
                         std::move(openWindow), Updater::shared(), this);
    stack->addWidget(topBar_);
    pageArea_ = new QWidget(this);
    pageArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pageLayout_ = new QVBoxLayout(pageArea_);
    pageLayout_->setContentsMargins(0, 0, 0, 0);
    pageLayout_->setSpacing(0);
    stack->addWidget(pageArea_, 1);
    // Behind the page: the maker's page has no tab, only this shortcut.
    makersPage_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_4), pageArea_);
    makersPage_->setContext(Qt::WindowShortcut);
    connect(makersPage_, &QShortcut::activated, this, [this] { model_.setSelection(SidebarItem::dovek); });

    overlay_ = new WizardOverlay(model_, this);
    new DialogPlacement(this);

    lastSelection_ = model_.selection();
    connect(&model_, &AppModel::selectionChanged, this, [this] {
        const auto selection = model_.selection();
        // Back to the library opens it on its grid; other pages keep the game, so Diagnostics
        // still names it.
        if (selection != lastSelection_ && selection == SidebarItem::library)
            model_.setSelectedGameID(std::nullopt);
        lastSelection_ = selection;
    });
    connect(&model_, &AppModel::changed, this, &RootView::refresh);
    refresh();
}

void RootView::refresh() {
    showPage();
    const auto& sheet = model_.sheet();
    const bool wizard = sheet && sheet->kind == AppSheet::Kind::wizard;
    topBar_->setEnabled(!wizard);
    pageArea_->setEnabled(!wizard);
    if (wizard) {
        overlay_->setGeometry(rect());
        overlay_->showPage(sheet->page);
    } else {
        overlay_->hide();
    }
    syncSheets();
    syncAlert();
}

void RootView::showPage() {
    const SidebarItem item = model_.selection().value_or(SidebarItem::library);
    if (pageMade_ && pageItem_ == item)
        return;
    if (page_) {
        pageLayout_->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
    }
    page_ = makePage(item, model_, pageArea_);
    page_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pageLayout_->addWidget(page_);
    page_->show();
    pageItem_ = item;
    pageMade_ = true;
}

void RootView::syncSheets() {
    const auto& pending = model_.pendingLaunch();
    launchSheet_.sync(
        pending ? std::optional<QString>(QString::fromStdString(pending->id.uuidString())) : std::nullopt,
        [this, pending] { return new LaunchConfirmationSheet(model_, *pending, this); },
        [this, id = pending ? pending->id : Uuid()] {
            // Closed by the user: the launch waits no longer, unless another took its place.
            if (model_.pendingLaunch() && model_.pendingLaunch()->id == id)
                model_.setPendingLaunch(std::nullopt);
        });
    const auto& add = model_.pendingAdd();
    addSheet_.sync(
        add ? std::optional<QString>(pathKey(add)) : std::nullopt,
        [this, add] { return new AddGameSheet(model_, add, model_.addingApp(), this); },
        [this] { model_.setPendingAdd(std::nullopt); });
    const auto& setup = model_.pendingSetup();
    setupSheet_.sync(
        setup ? std::optional<QString>(pathKey(setup)) : std::nullopt,
        [this, setup] { return new InstallGameSheet(model_, setup, this); },
        [this] { model_.setPendingSetup(std::nullopt); });

    const auto& sheet = model_.sheet();
    // The document sheets and the store sheet; the wizard is the overlay, never a sheet.
    std::optional<QString> documentKey;
    if (sheet && sheet->kind != AppSheet::Kind::wizard)
        documentKey = sheet->id();
    documentSheet_.sync(
        documentKey,
        [this, kind = sheet ? sheet->kind : AppSheet::Kind::terms]() -> QDialog* {
            switch (kind) {
            case AppSheet::Kind::terms:
                return new TermsSheet(this);
            case AppSheet::Kind::guide:
                return new GraphicsGuideSheet(this);
            case AppSheet::Kind::licences:
                return new LicencesSheet(this);
            case AppSheet::Kind::storeGame:
                return new StoreGameSheet(model_, this);
            case AppSheet::Kind::wizard:
                break;
            }
            return nullptr;
        },
        [this] { model_.setSheet(std::nullopt); });
}

void RootView::syncAlert() {
    const auto& alert = model_.alert();
    const std::optional<QString> id =
        alert ? std::optional<QString>(QString::fromStdString(alert->id.uuidString())) : std::nullopt;
    if (id == alertID_ && (alertBox_ || !id))
        return;
    if (QMessageBox* box = alertBox_) {
        alertBox_ = nullptr;
        box->disconnect(box);
        box->close();
    }
    alertID_ = id;
    if (!alert)
        return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(alert->title);
    box->setText(alert->title);
    box->setInformativeText(alert->message);
    box->setStandardButtons(QMessageBox::Ok);
    fitWindowTitle(*box);
    alertBox_ = box;
    const QString shown = *id;
    connect(box, &QMessageBox::finished, box, [this, box, shown] {
        if (alertBox_ != box)
            return;
        alertBox_ = nullptr;
        alertID_.reset();
        const auto& current = model_.alert();
        if (current && QString::fromStdString(current->id.uuidString()) == shown)
            model_.setAlert(std::nullopt);
    });
    box->open();
}

bool RootView::triggerDefaultAction() {
    QWidget* area = overlay_->isVisible() ? overlay_ : page_;
    if (!area)
        return false;
    for (QPushButton* button : area->findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible() && button->isEnabled()) {
            button->animateClick();
            return true;
        }
    }
    return false;
}

void RootView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color::backdropBlack);
}

void RootView::resizeEvent(QResizeEvent*) { overlay_->setGeometry(rect()); }

void RootView::showEvent(QShowEvent*) {
    if (started_)
        return;
    started_ = true;
    if (startTasks_) {
        // After the first frame is on screen.
        QMetaObject::invokeMethod(
            this, [this] { startTasks_(); }, Qt::QueuedConnection);
    }
}

} // namespace nuvik
