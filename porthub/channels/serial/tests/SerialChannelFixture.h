#pragma once
// What the serial channel tests share: the platform channels' fixture, plus real virtual
// ports in a folder of their own.
#include "common/sys/VirtualSerial.h"
#include "porthub/channels/frame/tests/PnPChannelFixture.h"
#include "porthub/core/model/ModuleSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

namespace qvporthub {

// Reads what the local program gets from the port while the event loop runs, at most 10 s
// for want bytes.
inline std::string ReadLink(int fd, std::size_t want)
{
    std::string got;
    qvtest::WaitFor([&] {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (got.size() < want && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got.size() >= want;
    });
    return got;
}

class SerialChannelFixture : public PnPChannelFixture {
protected:
    void SetUp() override
    {
        qvsys::FtVspcSetMasterDevice("/dev/ptmx");
        qvsys::FtVspcSetPortFolder(ports.path());
        ASSERT_NE(qvsys::FtVspcApiInitA(), 0);
        PortHubApp().m_bVspcReady = 1;
        PnPChannelFixture::SetUp();
    }
    void TearDown() override
    {
        PnPChannelFixture::TearDown();
        qvsys::FtVspcApiClose();
        PortHubApp().m_bVspcReady = 0;
    }

    template <class T>
    std::unique_ptr<T> MakeChannel(std::int32_t kind, const char* port)
    {
        std::unique_ptr<CModule> made = PortHubApp().m_pModuleMgr->Create(kind);
        std::unique_ptr<T> module(static_cast<T*>(made.release()));
        module->m_strBoxSn = "QV10010001";
        module->SetGuid(qvsys::TGuid::New());
        module->m_strLocalPort = port;
        module->m_params.m_nPort = 2;
        module->m_params.m_nBaud = 9600;
        module->m_params.m_nDataBits = 8;
        module->m_params.m_nStopBits = 2;
        module->m_params.m_nParity = 1;
        return module;
    }

    int OpenLink(const char* name) const
    {
        return ::open((ports.path() / name).c_str(), O_RDWR | O_NOCTTY);
    }
    // As a program that talks bytes opens it: raw, without echo or line editing.
    int OpenRawLink(const char* name) const
    {
        const int fd = OpenLink(name);
        if (fd >= 0) {
            termios tio{};
            ::tcgetattr(fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
        return fd;
    }

    qvtest::TempDir ports;
};

} // namespace qvporthub
