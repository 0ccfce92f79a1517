// The open panel the model asks for files with; tests answer it themselves.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace nuvik {

struct OpenPanelRequest {
    QString message;
    // The confirm button's text.
    QString prompt;
    // Extensions without the dot, matched in either letter case.
    QStringList extensions;
    bool allowsMultipleSelection = false;
};

// The chosen files, or nothing when the user cancelled.
using OpenPanel = std::function<std::optional<std::vector<std::filesystem::path>>(const OpenPanelRequest&)>;

// An application-modal file dialog.
OpenPanel standardOpenPanel();

// Where to save a new file, starting from a suggested name; nothing when the user cancelled.
using SavePanel = std::function<std::optional<std::filesystem::path>(const QString& suggestedName)>;

// An application-modal save dialog.
SavePanel standardSavePanel();

// One chosen folder, with the prompt as the confirm button's text; nothing when the user cancelled.
using FolderPanel = std::function<std::optional<std::filesystem::path>(const QString& prompt)>;

// An application-modal folder dialog.
FolderPanel standardFolderPanel();

} // namespace nuvik
