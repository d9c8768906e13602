/*
 * Runs the built bridge program as a child process against a fake platform, access server and
 * watchdog, and judges it by its messages, files and exit code. CUnattendedBridge starts the fakes
 * first, writes their ports into the ini file, launches the program and waits until the watchdog
 * has heard from it. Two tests then end the running program, one by a watchdog message and one by
 * SIGHUP, and expect the same orderly exit. The last test starts the program with bad port options
 * and expects it to leave without a word to the watchdog.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/wire/BinArchive.h"
#include "testpeers/FakeAccessServer.h"
#include "testpeers/FakeGatewayClient.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeWatchdog.h"
#include "fieldgate/shell/tests/ShellFixture.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

namespace {

// Counts over everything received so far, so the numbers grow during a test and are never reset.
int CountType(const qvpeers::CFakeWatchdog& dog, std::uint16_t type)
{
    int n = 0;
    for (const auto& r : dog.Received())
        n += r.type == type ? 1 : 0;
    return n;
}

} // namespace

// The program started unattended against its fakes: it logs on by itself, hidden, and
// registers with the watchdog.
struct CUnattendedBridge {
    // The order matters at the end: members are destroyed from the bottom up, so the process goes
    // first, while its fakes and its folder still exist.
    qvpeers::CFakePlatform platform;
    qvpeers::CFakeAccessServer access;
    qvpeers::CFakeWatchdog dog;
    qvtest::TempDir dir;
    int listenPort = 0;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess proc;

    // True once it has registered with the watchdog.
    bool Start()
    {
        // The fakes must be running before the files are written, because their ports go into the
        // ini and onto the command line.
        if (!platform.Start() || !access.Start() || !dog.Start())
            return false;
        // Must match the psw in the start file below, or the unattended logon is refused.
        platform.SetPassword(std::string("secret"));
        // Free ports are looked up on each run, so the test does not collide with a program that
        // holds a fixed one.
        listenPort = qvfgtest::FreePort(SOCK_STREAM);
        std::ofstream(dir.path() / "QVFieldGate.ini", std::ios::binary)
            << "[Logon]\r\nPlat=0\r\nIpAddr=127.0.0.1\r\nIpPortRM=" << platform.Port() << "\r\nIpAddrRx=127.0.0.1\r\nIpPortRx="
            << access.Port() << "\r\nLocalListenPort=" << listenPort << "\r\nLocalSearchPort=" << qvfgtest::FreePort(SOCK_DGRAM) << "\r\n";
        std::ofstream(dir.path() / "QVFieldGateStart.xml")
            << "<root autohub=\"1\" ent=\"Root\" user=\"ops\" psw=\"secret\" starthide=\"1\"/>";
        // A private runtime folder keeps this program apart from any other copy running on the
        // machine.
        env.insert("QV_RUNTIME_DIR", QString::fromStdString((dir.path() / "run").string()));
        // Lets the program run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        proc.setProcessEnvironment(env);
        proc.start(QV_FIELDGATE_EXE, {"--appdir", QString::fromStdString(dir.path().string()), "--watchdog-port",
                                      QString::number(dog.Port()), "--search-port", QString::number(qvfgtest::FreePort(SOCK_DGRAM))});
        // The wait is for a message of type 0. The relay test counts the type 1 messages right
        // after Start without waiting again, so it relies on these having come in earlier.
        return proc.waitForStarted(qvtest::PatientMs(30000)) && qvtest::WaitFor([&] { return CountType(dog, 0) >= 1; });
    }
};

// The program unattended: logs on by itself, registers with the watchdog, relays a gateway
// to the access server and leaves when the watchdog says so.
TEST(FieldGateProcess, AutoLogonRelayAndWatchdogExit)
{
    CUnattendedBridge bridge;
    ASSERT_TRUE(bridge.Start());
    qvpeers::CFakeWatchdog& dog = bridge.dog;
    const qvtest::TempDir& dir = bridge.dir;
    const int listenPort = bridge.listenPort;
    const QProcessEnvironment& env = bridge.env;
    QProcess& proc = bridge.proc;
    ASSERT_EQ(2, CountType(dog, 1));
    for (const auto& r : dog.Received()) {
        if (r.type != 1)
            continue;
        // The strings carry no names and must be read in the order in which they were written:
        // tag, folder, program.
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, r.payload.data(), static_cast<int>(r.payload.size()));
        std::string tag, folder, exe;
        ar.ReadString(tag);
        ar.ReadString(folder);
        ar.ReadString(exe);
        EXPECT_EQ(120u, r.value);
        EXPECT_EQ("QVFieldGate", tag);
        EXPECT_EQ(dir.path().string(), folder);
        EXPECT_EQ("QVFieldGate.exe", exe);
    }
    const std::string ini = qvfgtest::ReadFile(dir.path() / "QVFieldGate.ini");
    EXPECT_NE(std::string::npos, ini.find("User=ops"));
    // The password from the start file was used for the logon but must not find its way into the
    // settings.
    EXPECT_EQ(std::string::npos, ini.find("secret"));

    qvpeers::CFakeGatewayClient gw;
    // Connecting is retried, because the listening port may open later than the registration with
    // the watchdog.
    ASSERT_TRUE(qvtest::WaitFor([&] { return gw.Connect(listenPort, 2000); }));
    ASSERT_TRUE(gw.SendAll("maintenance"));
    // The text has 11 bytes and comes back through the bridge, so the relay is shown to work in
    // both directions.
    EXPECT_EQ("maintenance", gw.ReceiveExact(11));

    // A second start finds the first one running and leaves at once.
    QProcess second;
    // The same environment means the same runtime folder, which lets the second copy find the
    // first.
    second.setProcessEnvironment(env);
    second.start(QV_FIELDGATE_EXE, {"--appdir", QString::fromStdString(dir.path().string()), "--watchdog-port",
                                    QString::number(dog.Port())});
    ASSERT_TRUE(second.waitForFinished(qvtest::PatientMs(30000)));
    EXPECT_EQ(0, second.exitCode());
    EXPECT_EQ(2, CountType(dog, 1));   // it registered nothing

    dog.SendToBridge(qvpeers::CFakeWatchdog::Build(2, 0), true);
    ASSERT_TRUE(proc.waitForFinished(qvtest::PatientMs(30000)));
    EXPECT_EQ(0, proc.exitCode());
    EXPECT_EQ(2, CountType(dog, 2));
    EXPECT_TRUE(gw.WaitEnd());
}

// A closed terminal or an ended session (SIGHUP) ends the program as the watchdog's word does:
// exit code 0, the watchdog told, the gateways' links closed.
TEST(FieldGateProcess, SighupTakesTheOrderlyWayOut)
{
    CUnattendedBridge bridge;
    ASSERT_TRUE(bridge.Start());
    qvpeers::CFakeGatewayClient gw;
    ASSERT_TRUE(qvtest::WaitFor([&] { return gw.Connect(bridge.listenPort, 2000); }));
    ::kill(static_cast<pid_t>(bridge.proc.processId()), SIGHUP);
    ASSERT_TRUE(bridge.proc.waitForFinished(qvtest::PatientMs(30000)));
    // Tells a real exit from death by the signal; the exit code alone means little after a crash.
    EXPECT_EQ(QProcess::NormalExit, bridge.proc.exitStatus());
    EXPECT_EQ(0, bridge.proc.exitCode());
    // Polled, because the last messages may still be on their way when the process has already
    // ended.
    EXPECT_TRUE(qvtest::WaitFor([&] { return CountType(bridge.dog, 2) == 2; }));
    EXPECT_TRUE(gw.WaitEnd());
}

// A port option that is no port ends the program at once with a word on stderr, before it
// registers anywhere, instead of running against port 0 or a wrapped number.
TEST(FieldGateProcess, RefusesAPortOptionThatIsNoPort)
{
    qvpeers::CFakeWatchdog dog;
    ASSERT_TRUE(dog.Start());
    qvtest::TempDir dir;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QV_RUNTIME_DIR", QString::fromStdString((dir.path() / "run").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A valid port, used where only the other option is meant to be at fault.
    const QString good = QString::number(dog.Port());
    // The cases cover text, both ends of the range, trailing characters, a sign, a missing value
    // and an empty one. 70000 is there because cut to 16 bits it would pass as port 4464.
    const struct {
        QStringList ports;
        const char* option;
    } cases[] = {
        {{"--watchdog-port", "abc"}, "--watchdog-port"},
        {{"--watchdog-port", "0"}, "--watchdog-port"},
        {{"--watchdog-port", "70000"}, "--watchdog-port"},
        {{"--watchdog-port", "51x"}, "--watchdog-port"},
        {{"--watchdog-port", "-1"}, "--watchdog-port"},
        {{"--watchdog-port"}, "--watchdog-port"},
        {{"--watchdog-port", good, "--search-port", ""}, "--search-port"},
    };
    for (const auto& c : cases) {
        QProcess proc;
        proc.setProcessEnvironment(env);
        // The folder is valid in every case, so only the port options can be the cause of the
        // refusal.
        proc.start(QV_FIELDGATE_EXE, QStringList{"--appdir", QString::fromStdString(dir.path().string())} + c.ports);
        ASSERT_TRUE(proc.waitForFinished(qvtest::PatientMs(30000))) << c.ports.join(' ').toStdString();
        EXPECT_EQ(2, proc.exitCode()) << c.ports.join(' ').toStdString();
        // The message has to name the option at fault; in the last case that is the search port,
        // although a watchdog port was given too.
        EXPECT_TRUE(proc.readAllStandardError().contains(c.option)) << c.ports.join(' ').toStdString();
    }
    // The last case names this watchdog's port, so a bridge that started in spite of its bad
    // search port would show up here.
    EXPECT_TRUE(dog.Received().empty());
}
