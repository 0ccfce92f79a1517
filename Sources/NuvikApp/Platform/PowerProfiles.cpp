#include "NuvikApp/Platform/PowerProfiles.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikCore/Platform/PowerState.h"

// The bus is spoken to over a socket of its own rather than through QDBusConnection: Qt connects
// on one shared thread without a time-out for signing in, so a bus that accepts and never answers
// would hold that thread, every other D-Bus user and the program's exit for ever.
namespace nuvik::PowerProfiles {
namespace {

using Clock = std::chrono::steady_clock;

// libdbus's own choice when the variable is unset.
constexpr const char* defaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";
constexpr char methodCall = 1, methodReturn = 2;
constexpr char noAutoStart = 0x2;
// The protocol's largest message.
constexpr quint32 largestMessage = 128u << 20;

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// The first `unix:path=` or `unix:abstract=` entry of a D-Bus address list.
std::optional<SocketAddress> socketAddress(const QByteArray& addresses) {
    for (const QByteArray& entry : addresses.split(';')) {
        if (!entry.startsWith("unix:"))
            continue;
        for (const QByteArray& pair : entry.mid(5).split(',')) {
            const bool abstract = pair.startsWith("abstract=");
            if (!abstract && !pair.startsWith("path="))
                continue;
            const QByteArray name = QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
            SocketAddress result;
            result.address.sun_family = AF_UNIX;
            const qsizetype offset = abstract ? 1 : 0;
            if (name.isEmpty() || name.size() + offset >= qsizetype(sizeof result.address.sun_path))
                return std::nullopt;
            std::memcpy(result.address.sun_path + offset, name.constData(), std::size_t(name.size()));
            // A path counts its final NUL; an abstract name, its leading one.
            result.length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name.size()) + 1);
            return result;
        }
    }
    return std::nullopt;
}

// A non-blocking stream socket whose every wait ends at one deadline.
class BusSocket {
public:
    explicit BusSocket(Clock::time_point deadline) : deadline_(deadline) {}
    ~BusSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BusSocket(const BusSocket&) = delete;
    BusSocket& operator=(const BusSocket&) = delete;

    bool open(const SocketAddress& to) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to.address), to.length) == 0)
            return true;
        int error = 0;
        socklen_t size = sizeof error;
        return errno == EINPROGRESS && wait(POLLOUT) && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
               error == 0;
    }

    bool send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else if (!wait(POLLOUT))
                return false;
        }
        return true;
    }

    // Adds what has come to `into`, waiting for it until the deadline.
    bool receive(QByteArray& into) {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                into.append(chunk, n);
                return true;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR) || !wait(POLLIN))
                return false;
        }
    }

private:
    bool wait(short events) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd_, events, 0};
        return ::poll(&entry, 1, int(left)) > 0;
    }

    int fd_ = -1;
    Clock::time_point deadline_;
};

// Little-endian marshalling; alignment counts from the message's start.
struct Writer {
    QByteArray bytes;
    void align(int n) {
        while (bytes.size() % n)
            bytes.append('\0');
    }
    void u32(quint32 value) {
        align(4);
        char raw[4];
        qToLittleEndian(value, raw);
        bytes.append(raw, 4);
    }
    void string(const QByteArray& value) {
        u32(quint32(value.size()));
        bytes.append(value).append('\0');
    }
    void signature(const QByteArray& value) { bytes.append(char(value.size())).append(value).append('\0'); }
    void field(char code, char type, const QByteArray& value) {
        align(8);
        bytes.append(code);
        signature(QByteArray(1, type));
        if (type == 'g')
            signature(value);
        else
            string(value);
    }
};

QByteArray call(quint32 serial, char flags, const QByteArray& destination, const QByteArray& path,
                const QByteArray& interface, const QByteArray& member, const QList<QByteArray>& arguments = {}) {
    Writer body;
    for (const QByteArray& argument : arguments)
        body.string(argument);
    Writer message;
    message.bytes.append('l').append(methodCall).append(flags).append('\1');
    message.u32(quint32(body.bytes.size()));
    message.u32(serial);
    message.u32(0); // the header fields' length, set below
    message.field(1, 'o', path);
    message.field(2, 's', interface);
    message.field(3, 's', member);
    message.field(6, 's', destination);
    if (!arguments.isEmpty())
        message.field(8, 'g', QByteArray(arguments.size(), 's'));
    qToLittleEndian(quint32(message.bytes.size() - 16), message.bytes.data() + 12);
    message.align(8);
    return message.bytes + body.bytes;
}

// Reads one message's values, never past its end.
struct Reader {
    const char* data;
    qsizetype end;
    bool bigEndian;
    qsizetype at = 0;
    bool ok = true;

    bool has(qsizetype n) {
        ok = ok && n >= 0 && at + n <= end;
        return ok;
    }
    quint8 byte() { return has(1) ? quint8(data[at++]) : 0; }
    quint32 u32() {
        at = (at + 3) / 4 * 4;
        if (!has(4))
            return 0;
        const quint32 value = bigEndian ? qFromBigEndian<quint32>(data + at) : qFromLittleEndian<quint32>(data + at);
        at += 4;
        return value;
    }
    QByteArray text(qsizetype length) {
        if (!has(length + 1))
            return {};
        QByteArray value(data + at, length);
        at += length + 1;
        return value;
    }
    QByteArray string() { return text(qsizetype(u32())); }
    QByteArray signature() { return text(byte()); }
};

struct Reply {
    quint32 serial = 0;
    std::optional<QString> value; // the answer's variant, when it holds a string
};

// Takes the first whole message off `buffer`; nothing while it is incomplete, and `broken` when it
// cannot be a message.
std::optional<Reply> takeMessage(QByteArray& buffer, bool& broken) {
    if (buffer.size() < 16)
        return std::nullopt;
    const bool bigEndian = buffer[0] == 'B';
    Reader header{buffer.constData(), buffer.size(), bigEndian, 4};
    const quint32 bodyLength = header.u32();
    header.u32();
    const quint32 fieldsLength = header.u32();
    if ((!bigEndian && buffer[0] != 'l') || bodyLength > largestMessage || fieldsLength > largestMessage) {
        broken = true;
        return std::nullopt;
    }
    const qsizetype bodyStart = (16 + qsizetype(fieldsLength) + 7) / 8 * 8;
    const qsizetype total = bodyStart + qsizetype(bodyLength);
    if (buffer.size() < total)
        return std::nullopt;

    Reply reply;
    QByteArray bodySignature;
    Reader fields{buffer.constData(), 16 + qsizetype(fieldsLength), bigEndian, 16};
    while (fields.ok && fields.at < fields.end) {
        fields.at = (fields.at + 7) / 8 * 8;
        const quint8 code = fields.byte();
        const QByteArray type = fields.signature();
        if (type == "u") {
            const quint32 value = fields.u32();
            if (code == 5)
                reply.serial = value;
        } else if (type == "s" || type == "o") {
            fields.string();
        } else if (type == "g") {
            const QByteArray value = fields.signature();
            if (code == 8)
                bodySignature = value;
        } else {
            fields.ok = false;
        }
    }
    if (!fields.ok) {
        broken = true;
        return std::nullopt;
    }
    if (buffer[1] == methodReturn && bodySignature == "v") {
        Reader body{buffer.constData(), total, bigEndian, bodyStart};
        if (body.signature() == "s") {
            const QByteArray value = body.string();
            if (body.ok)
                reply.value = QString::fromUtf8(value);
        }
    }
    buffer.remove(0, total);
    return reply;
}

std::optional<QString> ask(BusSocket& bus) {
    // Signed in as the user the kernel vouches for.
    QByteArray signIn("\0AUTH EXTERNAL ", 15);
    signIn += QByteArray::number(::getuid()).toHex() + "\r\n";
    QByteArray in;
    if (!bus.send(signIn))
        return std::nullopt;
    while (!in.contains("\r\n")) {
        if (!bus.receive(in))
            return std::nullopt;
    }
    if (!in.startsWith("OK "))
        return std::nullopt;
    in.remove(0, in.indexOf("\r\n") + 2);

    // Hello first, as the bus requires, then both names at once; a name nobody owns is not started.
    QByteArray out =
        "BEGIN\r\n" + call(1, 0, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    constexpr quint32 firstAsk = 2;
    for (quint32 i = 0; i < 2; ++i) {
        const QByteArray service(services[i][0]);
        out += call(firstAsk + i, noAutoStart, service, services[i][1], "org.freedesktop.DBus.Properties", "Get",
                    {service, "ActiveProfile"});
    }
    if (!bus.send(out))
        return std::nullopt;

    std::optional<QString> answers[2];
    bool heard[2] = {false, false};
    // The current name's answer wins; the older one's counts once the current one is known to have none.
    for (;;) {
        bool broken = false;
        while (auto reply = takeMessage(in, broken)) {
            if (reply->serial == firstAsk || reply->serial == firstAsk + 1) {
                const quint32 i = reply->serial - firstAsk;
                heard[i] = true;
                answers[i] = reply->value;
            }
        }
        if (heard[0] && answers[0])
            return answers[0];
        if (heard[0] && heard[1])
            return answers[1];
        if (broken || !bus.receive(in))
            return std::nullopt;
    }
}

struct Reading {
    std::atomic<bool> powerSaver{false};
    std::atomic<bool> asking{false};
};

Reading& reading() {
    static Reading value;
    return value;
}

// Never destroyed, since a question may still be open when the program ends; answers that come
// after the application object is gone are dropped.
const std::shared_ptr<ModelLifetime>& watcherLifetime() {
    static const auto* lifetime = [] {
        auto* made = new std::shared_ptr<ModelLifetime>(std::make_shared<ModelLifetime>(&watcher()));
        qAddPostRoutine([] { watcherLifetime()->end(); });
        return made;
    }();
    return *lifetime;
}

void askInBackground() {
    if (reading().asking.exchange(true))
        return;
    runInBackground(
        watcherLifetime(), [] { return isPowerSaverOn(); },
        [](Outcome<bool>& outcome) {
            reading().powerSaver = !outcome.failed() && outcome.get();
            // Still asking while the answer is told, so that a reading made on hearing it asks nothing new.
            Q_EMIT watcher().answered();
            reading().asking = false;
        },
        BackgroundLane::longWait);
}

} // namespace

std::optional<QString> activeProfile(std::chrono::milliseconds budget) {
    const QByteArray variable = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    const auto address = socketAddress(variable.isEmpty() ? QByteArray(defaultSystemBus) : variable);
    if (!address)
        return std::nullopt;
    BusSocket bus(Clock::now() + budget);
    if (!bus.open(*address))
        return std::nullopt;
    return ask(bus);
}

bool isPowerSaverOn(const std::function<std::optional<QString>()>& read) {
    const std::optional<QString> profile = read ? read() : activeProfile();
    return profile == QString::fromLatin1(powerSaver);
}

Watcher& watcher() {
    static auto* value = new Watcher;
    return *value;
}

void installLowPowerModeReader() {
    watcherLifetime();
    PowerState::setLowPowerModeReader([] {
        askInBackground();
        return reading().powerSaver.load();
    });
}

} // namespace nuvik::PowerProfiles
