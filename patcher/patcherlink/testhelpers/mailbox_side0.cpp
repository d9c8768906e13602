// Side 0 (the updater's side) of the cross-process mailbox tests. It registers a window
// under the updater's property name, loads the library from LIB and opens the mailbox as
// side 0 with that window; OUT_DIR/ready then holds the window id. What reaches the window
// is logged to OUT_DIR/log, one line each:
//   "entry A B CATEGORY|TEXT|DATALEN"  per entry read on a mailbox notice, then "read RC N"
//   "wrote N RC"  after kCmdWrite;  "peer ID"  after kCmdPeer
// The peer-exit code closes the mailbox and ends the program.
// With --hold-lock it only opens the block, takes its lock and waits to be killed.
// Usage: mailbox_side0 LIB OUT_DIR [--hold-lock]
#include "common/sys/MsgTarget.h"
#include "common/sys/Process.h"
#include "common/sys/SharedMemory.h"
#include "common/sys/WindowRegistry.h"
#include "common/sys/testhelpers/HelperFiles.h"
#include "patcher/patcherlink/PatcherLinkSpace.h"
#include "patcher/patcherlink/testhelpers/LinkApi.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Side0Window : public qvsys::CMsgTarget {
public:
    Side0Window(mailboxtest::LinkApi& api, std::string logPath) : m_api(api), m_logPath(std::move(logPath)) {}

    TQVPatcherLinkHandle* handle = nullptr;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override
    {
        if (code == WM_PATCHER_MAILBOX && wParam == PATCHER_MAIL_NEW)
            Drain();
        else if (code == WM_PATCHER_MAILBOX && wParam == PATCHER_MAIL_PEER_EXIT)
            Quit();
        else if (code == mailboxtest::kCmdWrite)
            Write(static_cast<int>(wParam), static_cast<int>(lParam));
        else if (code == mailboxtest::kCmdPeer)
            Peer();
    }

private:
    void Drain()
    {
        // A small buffer on purpose: the reads come in several rounds.
        std::vector<unsigned char> buffer(4096);
        int rc;
        int total = 0;
        do {
            TQVPatcherLinkLog* records = nullptr;
            int count = 0;
            rc = m_api.ReadLog(handle, buffer.data(), buffer.size(), &records, &count);
            for (int i = 0; i < count; ++i) {
                const auto& r = records[i];
                Log("entry " + std::to_string(r.a) + " " + std::to_string(r.b) + " " + r.category + "|" + r.text +
                    "|" + std::to_string(r.dataLength));
            }
            total += count;
        } while (rc == 1);
        Log("read " + std::to_string(rc) + " " + std::to_string(total));
    }

    void Write(int n, int firstA)
    {
        int rc = 0;
        for (int i = 0; i < n && rc == 0; ++i) {
            const std::string text = "line " + std::to_string(i);
            const unsigned char data[4] = {1, 2, 3, static_cast<unsigned char>(i)};
            rc = m_api.WriteLog(handle, nullptr, firstA + i, i, "升级服务", text.c_str(), data, 4);
        }
        Log("wrote " + std::to_string(n) + " " + std::to_string(rc));
    }

    void Peer()
    {
        std::uint32_t peer = 0;
        const int rc = m_api.GetPeerHWnd(handle, &peer);
        Log("peer " + std::to_string(rc == 0 ? peer : 0xffffffffu));
    }

    void Quit()
    {
        m_api.Shutdown(&handle);
        Log("exit");
        QCoreApplication::quit();
    }

    void Log(const std::string& line)
    {
        m_log += line + "\n";
        sysxphelper::WriteWhole(m_logPath, m_log);
    }

    mailboxtest::LinkApi& m_api;
    std::string m_logPath;
    std::string m_log;
};

int HoldLock(const std::string& outDir)
{
    qvsys::CSharedMemory shm;
    if (!shm.Open(qvpatcher::kSpaceName, qvpatcher::kSpaceSize) || !qvsys::CSharedMemory::IsLocked(shm.Lock()))
        return 3;
    if (!sysxphelper::WriteWhole(outDir + "/ready", "locked"))
        return 4;
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string outDir = argv[2];
    if (argc == 4 && std::strcmp(argv[3], "--hold-lock") == 0)
        return HoldLock(outDir);

    QCoreApplication app(argc, argv);
    mailboxtest::LinkApi api;
    std::string error;
    if (!api.Load(argv[1], &error))
        return 3;
    Side0Window window(api, outDir + "/log");
    qvsys::CWindowRegistry registry;
    const auto prop = qvsys::MainWndPropName(qvsys::CurrentExeFolder(), qvsys::kTagPatcher);
    if (!registry.Register(prop, window))
        return 4;
    if (api.Initialize(&window.handle, QVPATCHERLINK_SIDE_UPDATER, registry.Id()) != 0)
        return 5;
    if (!sysxphelper::WriteWhole(outDir + "/ready", std::to_string(registry.Id())))
        return 6;
    const int rc = app.exec();
    if (window.handle)
        api.Shutdown(&window.handle);
    return rc;
}
