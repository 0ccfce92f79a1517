// One discovered Wine runtime on the Environments tab: its name and default badge, where its wine
// program lives, the host architectures, its notes and what each graphics backend does there.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Wine/GraphicsBackend.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

class AppModel;

struct RuntimeRowContent {
    struct Backend {
        QString name;
        QString directXVersions;
        CapabilityStatus status;
        bool operator==(const Backend&) const = default;
    };

    QString name;
    bool isDefault = false;
    QString architectures;
    QString path;
    QStringList notes;
    std::vector<Backend> backends;

    bool operator==(const RuntimeRowContent&) const = default;
};

// The default runtime is the one the settings name, or the first discovered when they name none.
bool isDefaultRuntime(const WineRuntime& runtime, const std::optional<std::string>& defaultRuntimeID,
                      const std::vector<WineRuntime>& runtimes);
// "arm64 + x86_64" in stored order, or "unknown arch".
QString architecturesText(const std::vector<HostArchitecture>& architectures);

RuntimeRowContent runtimeRowContent(const WineRuntime& runtime, const BackendCapabilities& capabilities,
                                    const std::optional<std::string>& defaultRuntimeID,
                                    const std::vector<WineRuntime>& runtimes, const std::string& homePath);

class RuntimeRow : public QWidget {
    Q_OBJECT
public:
    RuntimeRow(AppModel& model, WineRuntime runtime, QWidget* parent = nullptr);
    const RuntimeRowContent& content() const { return content_; }

private:
    RuntimeRowContent content_;
};

} // namespace nuvik
