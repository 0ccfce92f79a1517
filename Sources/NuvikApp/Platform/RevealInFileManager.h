// Shows a file or folder selected in the desktop's file manager.
#pragma once

#include <QUrl>

#include <filesystem>
#include <functional>

namespace nuvik {

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to show the item
// selected; when no file manager answers, opens the folder that holds it instead. Returns at once.
void revealInFileManager(const std::filesystem::path& item);
// Opens a folder in the file manager.
void openFolder(const std::filesystem::path& folder);
// Opens an address with the desktop's default handler (a web page in the browser).
void openURL(const QUrl& url);

// Tests see the requests instead of a file manager: `reveal` gets each item, `open` each address.
struct FileManagerHooks {
    std::function<void(const std::filesystem::path&)> reveal;
    std::function<void(const QUrl&)> open;
};
void setFileManagerHooks(FileManagerHooks hooks);

} // namespace nuvik
