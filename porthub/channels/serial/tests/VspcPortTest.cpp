// The virtual port on its own, against the real serial layer: a local program that already
// holds the port and keeps writing while the channel starts.
#include "common/sys/MsgTarget.h"
#include "common/sys/VirtualSerial.h"
#include "porthub/channels/serial/VspcPort.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvporthub {
namespace {

// The run window's part: takes the chunks on WM_VSPC_DATA and keeps every error.
class Window final : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM) override
    {
        if (code == WM_VSPC_ERROR)
            errors.push_back(static_cast<std::uint32_t>(wParam));
        if (code == WM_VSPC_DATA && port)
            for (const TVSerialReadData& chunk : port->TakeQueue())
                received.append(reinterpret_cast<const char*>(chunk.m_pData.get()), chunk.m_nLength);
        if (code == WM_VSPC_EVENT && port)
            port->TakeEventNotice();
    }
    CVspcPort* port = nullptr;
    std::string received;
    std::vector<std::uint32_t> errors;
};

class VspcPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvsys::FtVspcSetMasterDevice("/dev/ptmx");
        qvsys::FtVspcSetPortFolder(folder.path());
        ASSERT_NE(qvsys::FtVspcApiInitA(), 0);
        CVspcPort::SetTraceSink([this](std::uint32_t, const std::string& port, const std::string&) {
            std::lock_guard lock(traceLock);
            tracedPorts.push_back(port);
        });
    }
    void TearDown() override
    {
        CVspcPort::SetTraceSink({});
        qvsys::FtVspcApiClose();
    }

    qvtest::TempDir folder;
    std::mutex traceLock;
    std::vector<std::string> tracedPorts;
};

// The program's bytes are waiting (and more keep coming) the moment the port attaches: the
// layer's first data event may run before Open returns. It must find the port whole: no
// error, every byte in order, every event traced under the port's name.
TEST_F(VspcPortTest, BytesWrittenWhileThePortStartsArriveWholeAndWithoutError)
{
    const char* name = "COM31";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NE(qvsys::FtVspcCreatePortA(name), 0);
        const int fd = ::open((folder.path() / name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);

        // Counting bytes, so a lost or repeated piece shows.
        std::string written;
        for (int i = 0; written.size() < 2000; ++i)
            written += std::to_string(round) + ":" + std::to_string(i) + ";";
        std::atomic<bool> started{false};
        std::thread writer([&] {
            std::size_t at = 0;
            while (at < written.size()) {
                const ssize_t n = ::write(fd, written.data() + at, std::min<std::size_t>(16, written.size() - at));
                if (n > 0)
                    at += static_cast<std::size_t>(n);
                started = true;
                if (n < 0) {
                    pollfd p{fd, POLLOUT, 0};
                    ::poll(&p, 1, 100);
                }
            }
        });
        while (!started)
            std::this_thread::yield();

        Window window;
        CVspcPort port(window.TargetId(), /*formatWritten=*/true);
        window.port = &port;
        ASSERT_EQ(port.Open(name), 0u);
        writer.join();
        EXPECT_TRUE(qvtest::WaitFor([&] { return window.received.size() >= written.size(); }));
        EXPECT_EQ(window.received, written);
        EXPECT_TRUE(window.errors.empty()) << "first error " << window.errors.front();
        ::close(fd);
        EXPECT_EQ(port.Close(), 0u);
        std::lock_guard lock(traceLock);
        for (const std::string& traced : tracedPorts)
            ASSERT_EQ(traced, name);
        tracedPorts.clear();
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace qvporthub
