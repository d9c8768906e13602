// Virtual serial ports on real pseudo-terminals: a program opens the link as its serial port
// (open(2), stty, cat) and the layer reports what it does.
#include "common/sys/Process.h"
#include "common/sys/VirtualSerial.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qvsys;

namespace {

// One callback as it was seen. The param of some events is really a pointer, so the text and the
// pid are taken during the callback and nothing follows the pointer later.
struct TEvent {
    std::uint32_t event;
    std::uintptr_t param;
    std::string text;
    std::uint32_t pid = 0;
};

// Collects the callback's events; drains the data of event 4 as a channel does.
struct TRecorder {
    // Guards events and data, which the callback fills while the test thread polls them.
    std::mutex lock;
    std::vector<TEvent> events;
    std::string data;
    int handle = 0;

    // Runs as the layer's callback. It first gathers everything it needs from the layer, then
    // stores the event and its bytes under the lock.
    static std::uint32_t Proc(std::uint32_t event, std::uintptr_t param, void* context)
    {
        auto* self = static_cast<TRecorder*>(context);
        TEvent record{event, param, FtVspcEventText(event, param)};
        if (event == VSPC_EVENT_APP_OPENED)
            record.pid = reinterpret_cast<const TVspcAppInfo*>(param)->dwPid;
        std::string chunk;
        if (event == VSPC_EVENT_DATA_WRITTEN) {
            // The queue is asked for its length first, so one read can drain it; the second resize
            // trims the chunk to what really arrived.
            std::uint32_t count = 0;
            EXPECT_NE(FtVspcGetInQueueBytes(self->handle, &count), 0);
            chunk.resize(count);
            std::uint32_t got = 0;
            EXPECT_NE(FtVspcRead(self->handle, chunk.data(), count, &got), 0);
            chunk.resize(got);
        }
        // Taken only now, so the lock is never held during a call into the layer. Event and data
        // are stored under the same lock, so a test that sees the bytes also finds the event that
        // brought them.
        std::lock_guard guard(self->lock);
        self->events.push_back(record);
        self->data += chunk;
        return 1;
    }
    bool Has(std::uint32_t event, std::uintptr_t param)
    {
        std::lock_guard guard(lock);
        for (const TEvent& e : events)
            if (e.event == event && e.param == param)
                return true;
        return false;
    }
    bool HasEvent(std::uint32_t event)
    {
        std::lock_guard guard(lock);
        for (const TEvent& e : events)
            if (e.event == event)
                return true;
        return false;
    }
    // Returns a snapshot, so that a test can walk the events while callbacks keep adding more.
    std::vector<TEvent> Copy()
    {
        std::lock_guard guard(lock);
        return events;
    }
    std::string Data()
    {
        std::lock_guard guard(lock);
        return data;
    }
};

// Lets stty open the link as its terminal, apply the settings and close it again. The call blocks
// until stty ends and returns its exit code, or a negative value if it could not run, so only 0
// means success.
int RunStty(const fs::path& link, const QStringList& settings)
{
    return QProcess::execute(QStringLiteral("stty"), QStringList{"-F", QString::fromStdString(link.string())} + settings);
}

// Collects bytes until the wanted count is reached. On a timeout, an error or the end of the
// stream it returns what it has, and the caller's comparison then fails.
std::string ReadAll(int fd, std::size_t want)
{
    std::string got;
    char buffer[4096];
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        // The limit applies to each wait and not to the whole transfer, so a slow but steady
        // stream is not cut off.
        if (::poll(&p, 1, qvtest::PatientMs(10000)) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

class VirtualSerialTest : public ::testing::Test {
protected:
    // The device and the folder are set before the initialisation that uses them.
    void SetUp() override
    {
        FtVspcSetMasterDevice("/dev/ptmx");
        FtVspcSetPortFolder(m_dir.path() / "ports");
        ASSERT_NE(FtVspcApiInitA(), 0);
    }
    void TearDown() override { FtVspcApiClose(); }

    // Creates a port and attaches the recorder to it. A method that returns a value cannot use
    // ASSERT macros, hence EXPECT. The layer receives the address of m_rec, which stays valid
    // because TearDown() closes the layer before the members are destroyed.
    int CreateAttached(const char* name)
    {
        EXPECT_NE(FtVspcCreatePortA(name), 0) << FtVspcGetLastError();
        m_rec.handle = FtVspcAttachA(name, &TRecorder::Proc, &m_rec);
        EXPECT_NE(m_rec.handle, 0);
        return m_rec.handle;
    }
    fs::path Link(const char* name) const { return m_dir.path() / "ports" / name; }

    qvtest::TempDir m_dir;
    TRecorder m_rec;
};

TEST_F(VirtualSerialTest, InitFailsWithoutThePtyDevice)
{
    // SetUp() has already initialised the layer with a working device, so it has to be closed
    // before the failing start can be tried.
    FtVspcApiClose();
    FtVspcSetMasterDevice(m_dir.path() / "no-ptmx");
    EXPECT_EQ(FtVspcApiInitA(), 0);
    EXPECT_EQ(FtVspcGetLastError(), VSPC_ERROR_NOT_READY);
    EXPECT_FALSE(FtVspcIsReady());
    EXPECT_EQ(FtVspcCreatePortA("COM3"), 0);
    EXPECT_EQ(FtVspcGetLastError(), VSPC_ERROR_NOT_READY);
}

TEST_F(VirtualSerialTest, BytesBothWaysThroughTheLink)
{
    const int handle = CreateAttached("COM3");
    EXPECT_TRUE(fs::is_symlink(Link("COM3")));
    EXPECT_EQ(FtVspcPortPath("COM3"), Link("COM3"));
    for (auto* setter : {FtVspcSetCts, FtVspcSetDcd, FtVspcSetDsr, FtVspcSetRing, FtVspcSetBreak, FtVspcSetParity,
                         FtVspcSetOverrun, FtVspcSetFraming})
        EXPECT_NE(setter(handle, 0), 0);

    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int fd = ::open(Link("COM3").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_rec.HasEvent(VSPC_EVENT_APP_OPENED); }));
    ASSERT_EQ(::write(fd, "hello", 5), 5);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_rec.Data() == "hello"; }));
    // No further wait is needed: the recorder stores this event together with the bytes just seen.
    EXPECT_TRUE(m_rec.Has(VSPC_EVENT_DATA_WRITTEN, 5));

    // More than the pty takes at once, in writes of many sizes: the rest waits in the layer
    // and comes in order.
    std::string big(300000, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats. It includes
    // line ends and control characters, so any translation by the terminal would show up.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    // The sizes run 1, 4, 13, 40, 121 and so on, wrapping round to stay at 9001 or less. The
    // position advances by the old step before the next one is worked out.
    for (std::size_t at = 0, step = 1; at < big.size(); at += step, step = step * 3 % 9001 + 1) {
        const std::size_t n = std::min(step, big.size() - at);
        ASSERT_NE(FtVspcWrite(handle, big.data() + at, static_cast<std::uint32_t>(n)), 0);
    }
    // Reading starts only after all writes were accepted, so the layer must have queued what the
    // pty could not take.
    EXPECT_EQ(ReadAll(fd, big.size()), big);

    // A bulk write by the program comes whole and in order, in chunks of at most one pty
    // buffer: the channel sends each chunk as one frame.
    std::string bulk(200000, '\0');
    for (std::size_t i = 0; i < bulk.size(); ++i)
        bulk[i] = static_cast<char>(i * 13 + 1);
    std::size_t done = 0;
    while (done < bulk.size()) {
        // A write may take only part of the data, so the loop continues from the count it
        // returned.
        const ssize_t n = ::write(fd, bulk.data() + done, bulk.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
    // The 5 stands for the "hello" that is still at the front of the recorded data.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_rec.Data().size() >= 5 + bulk.size(); }));
    EXPECT_EQ(m_rec.Data(), "hello" + bulk);
    for (const TEvent& e : m_rec.Copy()) {
        if (e.event == VSPC_EVENT_DATA_WRITTEN) {
            EXPECT_LE(e.param, 4096u);
        }
    }

    ::close(fd);
    // The close is reported asynchronously, so the event list is copied only after this event has
    // arrived.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_rec.Has(VSPC_EVENT_PORT_CLOSED, 0); }));
    const std::vector<TEvent> events = m_rec.Copy();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].event, VSPC_EVENT_PORT_OPENED);
    EXPECT_EQ(events[1].event, VSPC_EVENT_APP_OPENED);
    EXPECT_EQ(events[1].pid, 0u);  // the opener is this process itself
}

TEST_F(VirtualSerialTest, SttyRaisesBaudAndStopBitsAndCannotChangeDataBits)
{
    CreateAttached("COM4");
    ASSERT_EQ(RunStty(Link("COM4"), {"19200", "cstopb"}), 0);
    // Two stop bits are reported as 2 and one as 0, as the second stty run below shows. The baud
    // rate is then checked without a wait, which relies on its event coming no later than this
    // one.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_rec.Has(VSPC_EVENT_STOPBITS, 2); }));
    EXPECT_TRUE(m_rec.Has(VSPC_EVENT_BAUD, 19200));
    std::vector<std::string> lines;
    for (const TEvent& e : m_rec.Copy())
        lines.push_back(e.text);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Application has set baud rate to 19200.\r\n"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Application has set StopBits to 2.\r\n"), lines.end());

    // The kernel keeps a pty at CS8 without parity: stty reports the failure, no event.
    EXPECT_NE(RunStty(Link("COM4"), {"cs7", "parenb"}), 0);
    // A setting that does work follows the refused one. Once its event has arrived, the whole
    // history can be searched for data bit or parity events.
    ASSERT_EQ(RunStty(Link("COM4"), {"9600", "-cstopb"}), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_rec.Has(VSPC_EVENT_STOPBITS, 0); }));
    EXPECT_TRUE(m_rec.Has(VSPC_EVENT_BAUD, 9600));
    for (const TEvent& e : m_rec.Copy()) {
        EXPECT_NE(e.event, VSPC_EVENT_BYTESIZE);
        EXPECT_NE(e.event, VSPC_EVENT_PARITY);
    }
}

TEST_F(VirtualSerialTest, FlushByTheProgramIsAPurge)
{
    CreateAttached("COM5");
    const int fd = ::open(Link("COM5").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // TCIFLUSH drops what the program has not read yet and shows up as RXCLEAR; TCOFLUSH drops
    // what it wrote but was not yet sent and shows up as TXCLEAR. No data is pending here, so the
    // flush alone must cause the event.
    ASSERT_EQ(::tcflush(fd, TCIFLUSH), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_rec.Has(VSPC_EVENT_PURGE, VSPC_PURGE_RXCLEAR); }));
    ASSERT_EQ(::tcflush(fd, TCOFLUSH), 0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_rec.Has(VSPC_EVENT_PURGE, VSPC_PURGE_TXCLEAR); }));
    ::close(fd);
}

TEST_F(VirtualSerialTest, RemoveFailsWhileAProgramHoldsThePort)
{
    const int handle = CreateAttached("COM6");
    // With no input arriving, cat blocks in its read and so keeps the port open.
    const pid_t cat = StartProcess("/bin/cat", {Link("COM6").string()});
    ASSERT_GT(cat, 0);
    // Waiting for the pid of cat makes sure that it has really opened the port before removal is
    // tried.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const TEvent& e : m_rec.Copy())
            if (e.event == VSPC_EVENT_APP_OPENED && e.pid == static_cast<std::uint32_t>(cat))
                return true;
        return false;
    }));
    // Detaching gives up the handle but not the port, so a second detach finds a bad handle while
    // cat still holds the port.
    ASSERT_NE(FtVspcDetach(handle), 0);
    EXPECT_EQ(FtVspcDetach(handle), 0);
    EXPECT_EQ(FtVspcGetLastError(), VSPC_ERROR_BAD_HANDLE);
    EXPECT_EQ(FtVspcRemovePortA("COM6"), 0);
    EXPECT_EQ(FtVspcGetLastError(), VSPC_ERROR_IN_USE);
    char text[1024];
    ASSERT_NE(FtVspcGetErrorMessageA(VSPC_ERROR_IN_USE, text, sizeof(text)), 0);
    // The message names the port concerned and not just the kind of error.
    EXPECT_NE(std::string(text).find("COM6"), std::string::npos);

    // The port stays: the next start finds it existing and attaches again.
    EXPECT_EQ(FtVspcCreatePortA("COM6"), 0);
    // Create reports failure for an existing port, yet attaching works. A caller therefore has to
    // treat this code as a port it can use.
    EXPECT_EQ(FtVspcGetLastError(), VSPC_ERROR_EXISTS);
    const int again = FtVspcAttachA("COM6", &TRecorder::Proc, &m_rec);
    EXPECT_NE(again, 0);
    ASSERT_NE(FtVspcDetach(again), 0);

    ASSERT_TRUE(TerminateProcess(cat));
    ASSERT_NE(FtVspcRemovePortA("COM6"), 0) << FtVspcGetLastError();
    // symlink_status looks at the link itself; a plain exists() would also miss a link that is
    // left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link("COM6"))));
}

TEST_F(VirtualSerialTest, BadNamesAndTakenPathsAreRefused)
{
    // Names that are empty, lead to a parent folder or contain a slash or a colon are refused, as
    // the name becomes a file name in the ports folder.
    for (const char* name : {"", "..", "a/b", "../COM3", "C:COM3"}) {
        EXPECT_EQ(FtVspcCreatePortA(name), 0) << name;
        EXPECT_EQ(FtVspcGetLastError(), VSPC_ERROR_BAD_NAME) << name;
    }
    fs::create_directories(m_dir.path() / "ports");
    // An ordinary file at the link's place must survive the refused create, so its content is read
    // back below.
    std::ofstream(Link("COM7")) << "not a port";
    EXPECT_EQ(FtVspcCreatePortA("COM7"), 0);
    EXPECT_EQ(FtVspcGetLastError(), VSPC_ERROR_PATH_TAKEN);
    std::ifstream in(Link("COM7"));
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "not a port");

    // A link left by a crash is replaced.
    fs::create_symlink("/dev/pts/does-not-exist", Link("COM8"));
    ASSERT_NE(FtVspcCreatePortA("COM8"), 0);
    EXPECT_NE(fs::read_symlink(Link("COM8")).string(), "/dev/pts/does-not-exist");

    // No port of this name was created, so there is nothing to attach to.
    EXPECT_EQ(FtVspcAttachA("COM9", &TRecorder::Proc, &m_rec), 0);
    EXPECT_EQ(FtVspcGetLastError(), VSPC_ERROR_NO_PORT);
    EXPECT_EQ(FtVspcWrite(12345, "x", 1), 0);
    EXPECT_EQ(FtVspcGetLastError(), VSPC_ERROR_BAD_HANDLE);

    // Closing the layer takes its links away.
    FtVspcApiClose();
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link("COM8"))));
}

// Needs no fixture, as the texts are made without an initialised layer. Purge flags and XonChar
// are printed in hexadecimal: 0xC gives "c" and 0x11 gives "11".
TEST(VirtualSerialText, EventLines)
{
    EXPECT_EQ(FtVspcEventText(VSPC_EVENT_PURGE, 0xC), "Application has called PurgeComm with dwFlags = c\r\n");
    EXPECT_EQ(FtVspcEventText(15, 0x11), "Application has set XonChar to 11.\r\n");
    EXPECT_EQ(FtVspcEventText(13, 7), "Application has set XonLim to 7.\r\n");
    EXPECT_EQ(FtVspcEventText(30, 1), "Application has set fRtsControl to 1.\r\n");
    EXPECT_EQ(FtVspcEventText(22, 1), "Application has set fOutxCtsFlow flag to 1.\r\n");
    // For this event the param is the address of five 32-bit numbers, printed in their order in
    // the array.
    const std::uint32_t timeouts[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(FtVspcEventText(VSPC_EVENT_TIMEOUTS, reinterpret_cast<std::uintptr_t>(timeouts)),
              "Application has set timeouts to 1:2:3:4:5.\r\n");
    // An unknown event number gives an empty text.
    EXPECT_EQ(FtVspcEventText(99, 0), "");
}

} // namespace
