/*
 * Sends each request to a test hook when one is set, otherwise to the desktop. Revealing goes over
 * the session bus and falls back to opening the parent folder, at once without a bus or later when
 * the call fails.
 */
#include "NuvikApp/Platform/RevealInFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>

namespace nuvik {

namespace {

FileManagerHooks& hooks() {
    static FileManagerHooks value;
    return value;
}

void openAddress(const QUrl& url) {
    if (hooks().open) {
        hooks().open(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

QUrl folderURL(const std::filesystem::path& folder) {
    return QUrl::fromLocalFile(QString::fromStdString(folder.string()));
}

} // namespace

void setFileManagerHooks(FileManagerHooks value) { hooks() = std::move(value); }

void openFolder(const std::filesystem::path& folder) { openAddress(folderURL(folder)); }

void openURL(const QUrl& url) { openAddress(url); }

void revealInFileManager(const std::filesystem::path& item) {
    if (hooks().reveal) {
        hooks().reveal(item);
        return;
    }
    // A bare name such as "game.exe" has an empty parent, so the item itself becomes the fallback.
    const std::filesystem::path parent = item.parent_path().empty() ? item : item.parent_path();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(parent);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{folderURL(item).toString()} << QString();
    // Asynchronous, so a slow or absent file manager never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The reply comes after this function has returned, so the folder is captured by value.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [parent](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            openFolder(parent);
        // The watcher has no parent and must free itself, deferred because it is still emitting
        // this signal.
        finished->deleteLater();
    });
}

} // namespace nuvik
