/*
 * Supplies three function objects that show a Qt file dialog and convert the choice to filesystem
 * paths. Each call builds its own dialog and blocks in exec until the user answers, so it belongs
 * on the interface thread. Cancelling gives nullopt.
 */
#include "NuvikApp/Platform/FilePanel.h"

#include <QFileDialog>

namespace nuvik {

OpenPanel standardOpenPanel() {
    return [](const OpenPanelRequest& request) -> std::optional<std::vector<std::filesystem::path>> {
        QFileDialog dialog(nullptr, request.message);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        // With no extensions the dialog gets no name filter.
        if (!request.extensions.isEmpty()) {
            QStringList patterns;
            // Each extension gives two patterns, joined by spaces into one filter: "exe" and "msi"
            // become "*.exe *.EXE *.msi *.MSI".
            for (const QString& extension : request.extensions)
                patterns << QStringLiteral("*.") + extension.toLower() << QStringLiteral("*.") + extension.toUpper();
            dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
        }
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        std::vector<std::filesystem::path> files;
        for (const QString& file : dialog.selectedFiles())
            files.emplace_back(file.toStdString());
        return files;
    };
}

SavePanel standardSavePanel() {
    return [](const QString& suggestedName) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(nullptr);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(suggestedName);
        // The test for an empty selection protects front() below, which must not be called on an
        // empty list.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    };
}

FolderPanel standardFolderPanel() {
    return [](const QString& prompt) -> std::optional<std::filesystem::path> {
        QFileDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        dialog.setFileMode(QFileDialog::Directory);
        // Qt applies this option only in Directory mode, so it depends on the file mode set above.
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    };
}

} // namespace nuvik
