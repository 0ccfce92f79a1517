#include "Support/AppTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QThreadPool>

#include <algorithm>
#include <optional>

namespace nuvik::apptest {

namespace {

// A model's short background work (runtime discovery, the scan cache's read) outlives the model and
// starts processes, which copy the environment. Changing the environment meanwhile races with that
// copy, and a task that runs late would read a home that is gone or belongs to the next test.
void waitForBackgroundWork() { QThreadPool::globalInstance()->waitForDone(); }

} // namespace

TemporaryHome::TemporaryHome() {
    waitForBackgroundWork();
    const QString root = dir_.path();
    const QList<QPair<QByteArray, QString>> vars = {
        {"HOME", root},
        {"XDG_DATA_HOME", root + QStringLiteral("/.local/share")},
        {"XDG_CACHE_HOME", root + QStringLiteral("/.cache")},
        {"XDG_CONFIG_HOME", root + QStringLiteral("/.config")},
        {"TMPDIR", root + QStringLiteral("/tmp")},
    };
    for (const auto& [name, value] : vars) {
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(name.constData())) {
            old = qgetenv(name.constData());
        }
        saved_.append({name, old});
        QDir().mkpath(value);
        qputenv(name.constData(), value.toUtf8());
    }
}

TemporaryHome::~TemporaryHome() {
    waitForBackgroundWork();
    for (const auto& [name, old] : saved_) {
        if (old) {
            qputenv(name.constData(), *old);
        } else {
            qunsetenv(name.constData());
        }
    }
}

void setVariable(const char* name, const char* value) {
    waitForBackgroundWork();
    if (value)
        qputenv(name, QByteArray(value));
    else
        qunsetenv(name);
}

QString TemporaryHome::supportFolder() const { return dir_.path() + QStringLiteral("/.local/share/Nuvik"); }

QString snapshotFolder() { return QStringLiteral(NUVIK_APP_SNAPSHOT_DIR); }

QStringList clippedTexts(const QWidget& widget) {
    QStringList clipped;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&widget) && label->wordWrap() && !label->text().isEmpty() &&
            label->height() < label->heightForWidth(label->width()))
            clipped << label->text();
    }
    return clipped;
}

namespace {

bool isControl(const QWidget& widget) {
    if (qobject_cast<const QScrollBar*>(&widget))
        return false;
    return qobject_cast<const QAbstractButton*>(&widget) || qobject_cast<const QLineEdit*>(&widget) ||
           qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QAbstractSlider*>(&widget) ||
           qobject_cast<const QAbstractSpinBox*>(&widget) || qobject_cast<const QAbstractItemView*>(&widget) ||
           qobject_cast<const QPlainTextEdit*>(&widget) || qobject_cast<const QTextEdit*>(&widget);
}

QString describe(const QWidget& widget) {
    QString name;
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget))
        name = button->text();
    else if (auto* combo = qobject_cast<const QComboBox*>(&widget))
        name = combo->currentText();
    else if (auto* field = qobject_cast<const QLineEdit*>(&widget))
        name = field->placeholderText().isEmpty() ? field->text() : field->placeholderText();
    if (name.isEmpty())
        name = widget.accessibleName();
    return QStringLiteral("%1 “%2”").arg(QString::fromLatin1(widget.metaObject()->className()), name.left(40));
}

} // namespace

QStringList controlsOutside(const QWidget& window) {
    QStringList outside;
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&window) || !isControl(*control) || control->window() != &window)
            continue;
        // The control's extent in each ancestor's coordinates in turn: every ancestor must hold it
        // across, and down too unless the ancestor is a scroll area's viewport.
        QRect area(QPoint(0, 0), control->size());
        const QWidget* child = control;
        bool inside = true;
        for (const QWidget* parent = control->parentWidget(); parent && inside; parent = parent->parentWidget()) {
            area.translate(child->pos());
            const auto* scroll = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            const bool scrollsDown = scroll && scroll->viewport() == parent;
            const QRect bounds = parent->rect();
            if (area.left() < bounds.left() || area.right() > bounds.right())
                inside = false;
            if (scrollsDown) {
                // Scrolled into view it shows within the viewport's height.
                area.setTop(bounds.top());
                area.setBottom(bounds.bottom());
            } else if (area.top() < bounds.top() || area.bottom() > bounds.bottom()) {
                inside = false;
            }
            if (!inside) {
                outside << QStringLiteral("%1 at %2,%3 %4×%5 outside %6 of %7×%8")
                               .arg(describe(*control))
                               .arg(area.x())
                               .arg(area.y())
                               .arg(area.width())
                               .arg(area.height())
                               .arg(QString::fromLatin1(parent->metaObject()->className()))
                               .arg(bounds.width())
                               .arg(bounds.height());
            }
            if (parent == &window)
                break;
            child = parent;
        }
    }
    return outside;
}

namespace {

// Painted widgets of the app's own that show no words: their neighbours or their control say it.
bool isPicture(const QWidget& widget) {
    static const QStringList pictures = {QStringLiteral("nuvik::Spinner"), QStringLiteral("nuvik::ProgressIndicator"),
                                         QStringLiteral("nuvik::CoverArtView")};
    return pictures.contains(QString::fromLatin1(widget.metaObject()->className()));
}

// Decoration a screen reader must not be told about: glyphs and the maker's mark drawing.
bool isDecoration(const QWidget& widget) {
    static const QStringList decorations = {QStringLiteral("nuvik::GlyphView"), QStringLiteral("nuvik::Icon"),
                                            QStringLiteral("nuvik::DovekWireframe")};
    return decorations.contains(QString::fromLatin1(widget.metaObject()->className()));
}

// The control and the nearest view of the app's own that holds it, for a fault's message.
QString describeWhere(const QWidget& widget) {
    for (const QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget()) {
        const QString name = QString::fromLatin1(parent->metaObject()->className());
        if (name.startsWith(QStringLiteral("nuvik::")))
            return describe(widget) + QStringLiteral(" in ") + name;
    }
    return describe(widget);
}

bool hasVisibleChildWidgets(const QWidget& widget) {
    const auto children = widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return std::any_of(children.begin(), children.end(),
                       [&](const QWidget* child) { return child->isVisibleTo(&widget); });
}

} // namespace

QStringList unnamedForScreenReaders(const QWidget& window) {
    QStringList faults;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || widget->window() != &window)
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        const QString className = QString::fromLatin1(widget->metaObject()->className());
        if (isDecoration(*widget)) {
            if (face && !face->state().invisible)
                faults << QStringLiteral("%1 is told to a screen reader").arg(describeWhere(*widget));
            continue;
        }
        // Controls, and the app's own painted texts and cards (its widgets that hold no others).
        const bool painted =
            className.startsWith(QStringLiteral("nuvik::")) && !hasVisibleChildWidgets(*widget) && !isPicture(*widget);
        if (!isControl(*widget) && !painted)
            continue;
        if (!face) {
            faults << QStringLiteral("%1 has no accessible interface").arg(describeWhere(*widget));
            continue;
        }
        if (face->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("%1 has no accessible name").arg(describeWhere(*widget));
    }
    return faults;
}

QImage grabToSnapshot(QWidget& widget, const QString& name) {
    QImage image = widget.grab().toImage();
    // Said here, once the grab has laid the widget out, so that a cut-off text is noticed even where
    // no test looks for it.
    for (const QString& text : clippedTexts(widget))
        qWarning("%s: text cut off: %s", qPrintable(name), qPrintable(text.left(80)));
    image.save(snapshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

} // namespace nuvik::apptest
