// Low Power Mode from the system bus as the model and the program meet it: a bus that never
// answers holds up neither the window nor the exit, and a daemon's answer brings the notice.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "NuvikApp/Platform/PowerProfiles.h"
#include "NuvikApp/Shell/MainWindow.h"
#include "NuvikApp/Shell/NuvikApp.h"
#include "NuvikCore/Platform/HostWords.h"
#include "NuvikCore/Platform/PowerState.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Wine/MacConditions.h"

#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Checks that asking for the power profile over D-Bus holds up neither a model, a window nor a
// whole program, and that an answer becomes the model's notice. Two kinds of bus serve this:
// SilentBus accepts connections and leaves them hanging, while a real dbus-daemon carries
// FakeProfiles, which answers the question. A test points this variable at its bus, starts a
// signal spy and then makes the model, in that order, because making the model already asks the
// first question. The variable and the installed reader belong to the whole process, so the class
// sets the reader up once and clears both at the end.
constexpr const char* busVariable = "DBUS_SYSTEM_BUS_ADDRESS";
// Generous beside the answer budget, and far below the unbounded waits of a blocking connection.
constexpr int answerWaitMs = 20000;

// A Unix socket that takes every connection and never answers: not even the sign-in, or nothing
// after it.
class SilentBus {
public:
    // The notifier runs from the test's event loop, so a connection is taken and counted when that
    // loop turns. Until then it waits in the listen backlog, where a client's connect already
    // succeeds.
    explicit SilentBus(bool signsIn) {
        const QByteArray path = QFile::encodeName(folder_.filePath(QStringLiteral("bus")));
        // Zeroing the structure supplies the null that ends the path, since the copy below brings
        // the characters without one.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        // Non-blocking matters for the accept loop below: once no connection is waiting, accept4
        // returns -1 and the loop ends, where a blocking socket would hang the test. SOCK_CLOEXEC
        // keeps the descriptor out of the programs the tests start.
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening_, 16) != 0)
            qFatal("cannot listen on %s: %s", path.constData(), std::strerror(errno));
        address_ = "unix:path=" + path;
        notifier_ = std::make_unique<QSocketNotifier>(listening_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, signsIn] {
            for (int taken; (taken = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                taken_.push_back(taken);
                // The server's sign-in reply in the D-Bus protocol: OK, a 32-digit hex id and a
                // line end. It is sent at once, without reading what the client wrote, and stays
                // in the socket buffer until the client looks for it.
                static constexpr char accepted[] = "OK 0123456789abcdef0123456789abcdef\r\n";
                // The array's size includes its closing null, which is not part of the protocol,
                // hence the minus one. MSG_NOSIGNAL turns a client that has already hung up into
                // an error return instead of a SIGPIPE that would end the test program.
                if (signsIn)
                    ::send(taken, accepted, sizeof accepted - 1, MSG_NOSIGNAL);
            }
        });
    }
    ~SilentBus() {
        // The notifier goes first because it watches listening_, and a descriptor must not be
        // closed under an active notifier.
        notifier_.reset();
        for (int fd : taken_)
            ::close(fd);
        ::close(listening_);
    }
    QByteArray address() const { return address_; }
    // Counts connections since the start, not open ones: a descriptor stays in taken_ until the
    // destructor, even after its client has gone.
    int connections() const { return int(taken_.size()); }

private:
    // Holds the socket file, so it must live as long as the bus. Being the first member, it is
    // ready before the constructor body asks it for a path and is removed last.
    QTemporaryDir folder_;
    int listening_ = -1;
    QByteArray address_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<int> taken_;
};

// The daemon's property on a private bus: every Get is answered with `profile`, or never.
class FakeProfiles : public QDBusVirtualObject {
public:
    std::optional<QString> profile;
    int asked = 0;

    QString introspect(const QString&) const override { return {}; }
    // A Get without a profile still returns true. That claims the message as handled, so Qt sends
    // no error reply on its own and the caller is left waiting until its own timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Get"))
            return false;
        // Counted before the profile is looked at, so a question left unanswered counts too.
        ++asked;
        // The standard property Get returns a variant, so the string is wrapped in a QDBusVariant;
        // a bare string would give the reply another signature.
        if (profile)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*profile))));
        return true;
    }
};

// Returned as an optional so that it can stand in the table of cases and be compared directly with
// macConditions(), where nullopt means no notice.
std::optional<QString> lowPowerNotice() {
    return QString::fromStdString(HostWords::string(MacConditions::lowPowerModeText));
}

} // namespace

class AppModelPowerProfilesTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The path does not exist, so a record of accepted terms on the machine running the tests
        // cannot change how the models start.
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
        PowerProfiles::installLowPowerModeReader();
    }
    void cleanupTestCase() {
        PowerState::setLowPowerModeReader({});
        setVariable(busVariable, nullptr);
    }

    void aBusThatNeverAnswersHoldsUpNeitherTheModelNorTheWindow_data() {
        QTest::addColumn<bool>("signsIn");
        QTest::newRow("silent") << false;
        QTest::newRow("signs in, then silent") << true;
    }
    void aBusThatNeverAnswersHoldsUpNeitherTheModelNorTheWindow() {
        QFETCH(bool, signsIn);
        // Destruction runs backwards through these locals: the app goes first, then the bus, and
        // the home last, so the app never outlives what it uses.
        TemporaryHome home;
        SilentBus bus(signsIn);
        setVariable(busVariable, bus.address().constData());
        // Made before the app, so the answer to the question asked at start cannot slip past the
        // count.
        QSignalSpy answers(&PowerProfiles::watcher(), &PowerProfiles::Watcher::answered);
        TestServices services;
        QElapsedTimer clock;
        clock.start();
        NuvikApp app(services.make());
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
        // A blocking read would never come back from this bus.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(bus.connections(), 1, answerWaitMs);

        // Slow ticks while the question is open ask nothing new.
        for (int tick = 0; tick < 30; ++tick)
            app.model().refreshTick();
        // The answered signal comes although the bus said nothing: running out of time also counts
        // as an answer, an empty one. The events processed next give a stray second question the
        // chance to show before the counts are checked again.
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, answerWaitMs);
        QCoreApplication::processEvents();
        QCOMPARE(bus.connections(), 1);
        QCOMPARE(answers.count(), 1);
        QVERIFY(!app.model().macConditions());

        // Once it is answered (with nothing), the next slow tick asks again.
        app.model().setStorePollTick(30);
        app.model().refreshTick();
        QTRY_COMPARE_WITH_TIMEOUT(bus.connections(), 2, answerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, answerWaitMs);
    }

    void theBusIsFoundAtItsAddressAsLibdbusReadsIt() {
        SilentBus bus(true);
        // Drops the 10 characters of "unix:path=" and leaves the bare socket path, from which the
        // cases build their own addresses.
        const QByteArray path = bus.address().mid(10);
        // The second case also encodes the slashes, so /tmp/x becomes %2Ftmp%2Fx and has to be
        // decoded, and it puts another key before path. The third lists an address that refuses
        // first, so the search must go on to the next one after the semicolon.
        const struct {
            QByteArray address;
            bool reached;
        } cases[] = {
            {"unix:path=" + path, true},
            {"unix:guid=0123,path=" + path.toPercentEncoding({}, "/"), true},
            {"tcp:host=127.0.0.1,port=1;unix:path=" + path, true},
            {"tcp:host=127.0.0.1,port=1", false},
            {"unix:path=" + path + "-missing", false},
        };
        int expected = 0;
        for (const auto& c : cases) {
            setVariable(busVariable, c.address.constData());
            QElapsedTimer clock;
            clock.start();
            QVERIFY2(!PowerProfiles::activeProfile(std::chrono::milliseconds(200)), c.address.constData());
            // Silent after signing in, the bus costs the budget and no more.
            QVERIFY2(clock.elapsed() < 5000, c.address.constData());
            // The total grows with the cases that reach the bus: 1, 2, 3, then 3 and 3 for the two
            // that do not. QTRY_COMPARE turns the event loop, which lets the notifier take a
            // connection still waiting in the backlog.
            expected += c.reached ? 1 : 0;
            QTRY_COMPARE(bus.connections(), expected);
        }
    }

    void theDaemonsAnswerBringsTheNotice() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        QTemporaryDir folder;
        QProcess daemon;
        // With --nofork the daemon stays the process that QProcess started, so terminate reaches
        // it. With --print-address=1 it writes its address to standard output once it has one.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                      QStringLiteral("--address=unix:path=") + folder.filePath(QStringLiteral("bus"))});
        QVERIFY2(daemon.waitForStarted(), qPrintable(daemon.errorString()));
        // Also stops waiting when the daemon has exited, so a failed start is reported at once
        // with its error output instead of after 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine() || daemon.state() != QProcess::Running, answerWaitMs);
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY2(address.startsWith(QStringLiteral("unix:")), daemon.readAllStandardError().constData());
        setVariable(busVariable, address.toUtf8().constData());

        // The notice must appear whichever of the two services answers. In the last case the
        // daemon receives the question and stays silent, which has to end in no notice.
        const struct {
            int service; // in PowerProfiles::services
            std::optional<QString> profile;
            std::optional<QString> notice;
        } cases[] = {
            {1, QStringLiteral("power-saver"), lowPowerNotice()},
            {0, QStringLiteral("power-saver"), lowPowerNotice()},
            {0, QStringLiteral("balanced"), std::nullopt},
            {1, QStringLiteral("performance"), std::nullopt},
            {0, std::nullopt, std::nullopt},
        };
        int made = 0;
        for (const auto& c : cases) {
            const QString label = QStringLiteral("%1 %2").arg(c.service).arg(c.profile.value_or(QStringLiteral("-")));
            // Qt keeps connections by name for the whole process and would hand back an old one
            // for a name already in use, so the cases use fake-daemon-1 to fake-daemon-5.
            const QString name = QStringLiteral("fake-daemon-%1").arg(++made);
            FakeProfiles profiles;
            profiles.profile = c.profile;
            {
                // The block ends this handle before disconnectFromBus below. Qt closes a
                // connection once its last handle is gone, and until then the service name would
                // stay taken for the next case.
                QDBusConnection connection = QDBusConnection::connectToBus(address, name);
                QVERIFY2(connection.isConnected(), qPrintable(connection.lastError().message()));
                // The object is registered before the service name, so whoever finds the name also
                // finds the object. In a row of services, index 0 is the name and index 1 the
                // object path.
                QVERIFY(connection.registerVirtualObject(QString::fromLatin1(PowerProfiles::services[c.service][1]),
                                                         &profiles));
                QVERIFY(connection.registerService(QString::fromLatin1(PowerProfiles::services[c.service][0])));
            }
            TemporaryHome home;
            QSignalSpy answers(&PowerProfiles::watcher(), &PowerProfiles::Watcher::answered);
            TestServices services;
            AppModel model(services.make());
            // Waits for a signal that comes after this call, so it relies on the model asking in
            // the background and not answering within its constructor.
            QVERIFY2(answers.wait(answerWaitMs), qPrintable(label));
            QCOMPARE(profiles.asked, 1);
            QVERIFY2(model.macConditions() == c.notice, qPrintable(label));
            QDBusConnection::disconnectFromBus(name);
        }
        daemon.terminate();
        QVERIFY(daemon.waitForFinished());
    }

    void theProgramStartsAndQuitsOnABusThatNeverAnswers() {
        TemporaryHome home;
        SilentBus bus(false);
        QTemporaryDir pictures;
        QProcess nuvik;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(busVariable), QString::fromUtf8(bus.address()));
        // The screenshot tour shows every page and quits by itself.
        environment.insert(QStringLiteral("NUVIK_SNAPSHOT_DIR"), pictures.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        nuvik.setProcessEnvironment(environment);
        nuvik.start(QStringLiteral(NUVIK_APP_EXECUTABLE), {});
        // The bus takes its connections while the program runs.
        const QDeadlineTimer deadline(120000);
        // While waitForFinished blocks, this process handles no events and the bus accepts
        // nothing. Slices of 50 ms alternate with event processing, so both make progress until
        // the program ends or two minutes have passed.
        while (!nuvik.waitForFinished(50) && !deadline.hasExpired())
            QCoreApplication::processEvents();
        QVERIFY2(nuvik.state() == QProcess::NotRunning, nuvik.readAllStandardError().constData());
        QCOMPARE(nuvik.exitStatus(), QProcess::NormalExit);
        QVERIFY2(nuvik.exitCode() == 0, nuvik.readAllStandardError().constData());
        // Without this check the test would also pass for a program that never asked the bus
        // anything.
        QVERIFY(bus.connections() >= 1);
    }
};

QTEST_MAIN(AppModelPowerProfilesTests)
#include "AppModelPowerProfilesTests.moc"
