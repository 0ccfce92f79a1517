#include "NuvikApp/Platform/PowerProfiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include "NuvikCore/Platform/PowerState.h"

namespace nuvik::PowerProfiles {
namespace {

// The answer comes from a local daemon; a bus that takes longer is treated as no answer.
constexpr int answerTimeoutMs = 500;

} // namespace

std::optional<QString> activeProfile() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    for (const auto& [service, path] : services) {
        // Asked only of a running daemon, so that reading never starts one.
        if (!bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value())
            continue;
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QString::fromLatin1(service) << QStringLiteral("ActiveProfile");
        const QDBusMessage reply = bus.call(call, QDBus::Block, answerTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return std::nullopt;
}

bool isPowerSaverOn(const std::function<std::optional<QString>()>& read) {
    const std::optional<QString> profile = read ? read() : activeProfile();
    return profile == QString::fromLatin1(powerSaver);
}

void installLowPowerModeReader() {
    PowerState::setLowPowerModeReader([] { return isPowerSaverOn(); });
}

} // namespace nuvik::PowerProfiles
