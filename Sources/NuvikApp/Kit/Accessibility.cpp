/*
 * Tags a widget with its spoken kind in a dynamic property and answers accessibility queries from
 * that tag. The first tagging also installs a factory; when Qt later wants a widget's interface,
 * the factory reads the property and builds the matching one, or returns null so that Qt goes on
 * looking elsewhere.
 */
#include "NuvikApp/Kit/Accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QVariant>

namespace nuvik {

namespace {

constexpr const char* spokenProperty = "nuvikSpoken";

class HiddenGlyph : public QAccessibleWidget {
public:
    explicit HiddenGlyph(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

class PaintedCard : public QAccessibleWidget {
public:
    explicit PaintedCard(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }
    void doAction(const QString& action) override {
        if (action == pressAction())
            QMetaObject::invokeMethod(widget(), "selected");
        else
            QAccessibleWidget::doAction(action);
    }
};

// Asked for each class of an object from the most derived up; the kit's views are answered at their
// own class, before the toolkit's answer for a plain widget.
QAccessibleInterface* kitInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant kind = widget->property(spokenProperty);
    // An untagged widget yields an invalid variant. Without this test its toInt() would give 0,
    // which is Spoken::hidden, and ordinary widgets would vanish from the screen reader.
    if (!kind.isValid())
        return nullptr;
    switch (static_cast<Spoken>(kind.toInt())) {
    case Spoken::hidden:
        return new HiddenGlyph(widget);
    case Spoken::text:
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    case Spoken::card:
        return new PaintedCard(widget);
    }
    return nullptr;
}

} // namespace

void setSpoken(QWidget& view, Spoken kind) {
    // The static's initialiser runs once, so tagging many views still installs one factory.
    static const bool installed = [] {
        QAccessible::installFactory(kitInterface);
        return true;
    }();
    (void)installed;
    view.setProperty(spokenProperty, static_cast<int>(kind));
}

void setIconButtonHelp(QAbstractButton& button, const QString& help) {
    button.setToolTip(help);
    button.setAccessibleName(help);
}

} // namespace nuvik
