// What every application test shares: a private home for the run, and the folder grabbed pictures go to.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <optional>

namespace nuvik::apptest {

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object. The
// environment changes, and the folder goes, only once the shared thread pool's work has ended.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    QString path() const { return dir_.path(); }
    QString supportFolder() const; // $XDG_DATA_HOME/Nuvik

private:
    QTemporaryDir dir_;
    QList<QPair<QByteArray, std::optional<QByteArray>>> saved_;
};

// Sets a variable (removes it when `value` is null) once the shared thread pool's work has ended,
// for the same reason as the home above.
void setVariable(const char* name, const char* value);

// The texts of the visible word-wrapped labels inside the widget that are shorter than their text
// needs at their width.
QStringList clippedTexts(const QWidget& widget);

// The controls the user can reach in `window` (buttons, fields, lists, pickers, sliders) that lie
// partly outside it, each named with its text or class and where it lies. Inside a scroll area a
// control may lie below or above the part shown, not to its sides.
QStringList controlsOutside(const QWidget& window);

// What a screen reader cannot name inside `window` as a sighted user reads it: each visible control,
// and each painted text or card of the app's own, whose accessible name is empty; and each glyph it
// or other decoration it is told about (the control around it carries the words).
QStringList unnamedForScreenReaders(const QWidget& window);

// Renders a widget at its current size and writes it as <name>.png into the build's snapshot folder.
QImage grabToSnapshot(QWidget& widget, const QString& name);

QString snapshotFolder();

} // namespace nuvik::apptest
