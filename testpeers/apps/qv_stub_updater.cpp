// A stand-in for the updater, run as "QVPatcher" from a program folder with no arguments.
// It keeps to one instance, registers its window under the updater's property name, opens
// the mailbox as the updater's side from QVPatcherLink.so beside it and writes the wParam of
// every WM_PATCHER_MAILBOX it receives as one line to $QV_STUB_UPDATER_LOG. With
// QV_STUB_UPDATER_EXIT_REQUEST=1 the show code (240) makes it ask the console of its folder
// to exit. The console's exit code (255) closes the mailbox and ends it; so do 120 s.
#include "common/sys/MsgTarget.h"
#include "common/sys/Process.h"
#include "common/sys/SharedLib.h"
#include "common/sys/SingleInstance.h"
#include "common/sys/WindowRegistry.h"
#include "patcher/patcherlink/QVPatcherLink.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kLifetimeMs = 120000;

std::string UpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

class StubWindow : public qvsys::CMsgTarget {
public:
    StubWindow(std::filesystem::path folder, PFN_QVPatcherLink_Shutdown shutdown)
        : m_folder(std::move(folder)), m_shutdown(shutdown)
    {
    }

    TQVPatcherLinkHandle* handle = nullptr;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM /*lParam*/) override
    {
        if (code != WM_PATCHER_MAILBOX)
            return;
        Log(std::to_string(wParam));
        if (wParam == PATCHER_MAIL_SHOW && ExitRequestWanted()) {
            const auto console = qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(m_folder, qvsys::kTagConsole));
            if (console != 0)
                qvsys::CWindowRegistry::PostToWindow(console, qvsys::WM_PATCHER_EXIT_REQUEST);
        } else if (wParam == PATCHER_MAIL_PEER_EXIT) {
            CloseLink();
            QCoreApplication::exit(0);
        }
    }

    void CloseLink()
    {
        if (handle && m_shutdown)
            m_shutdown(&handle);
    }

private:
    static bool ExitRequestWanted()
    {
        const char* v = std::getenv("QV_STUB_UPDATER_EXIT_REQUEST");
        return v && std::strcmp(v, "1") == 0;
    }

    static void Log(const std::string& line)
    {
        const char* path = std::getenv("QV_STUB_UPDATER_LOG");
        if (!path || !*path)
            return;
        if (FILE* f = std::fopen(path, "ab")) {
            std::fputs((line + "\n").c_str(), f);
            std::fclose(f);
        }
    }

    std::filesystem::path m_folder;
    PFN_QVPatcherLink_Shutdown m_shutdown;
};

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path exe = qvsys::CurrentExecutable();
    const std::filesystem::path folder = exe.parent_path();
    qvsys::CSingleInstance instance("Global\\QVV1_STOREUPDATE_" + UpperAscii(exe.filename().string()));
    if (!instance.TryAcquire())
        return 0; // the first copy is the updater

    QCoreApplication app(argc, argv);

    qvsys::CSharedLib lib;
    if (!lib.Load(folder / "QVPatcherLink.so")) {
        std::fprintf(stderr, "qv_stub_updater: %s\n", lib.ErrorText().c_str());
        return 3;
    }
    const auto initialize = lib.Function<PFN_QVPatcherLink_Initialize>("QVPatcherLink_Initialize");
    const auto shutdown = lib.Function<PFN_QVPatcherLink_Shutdown>("QVPatcherLink_Shutdown");
    if (!initialize || !shutdown) {
        std::fprintf(stderr, "qv_stub_updater: %s\n", lib.ErrorText().c_str());
        return 3;
    }

    StubWindow window(folder, shutdown);
    qvsys::CWindowRegistry registry;
    if (!registry.Register(qvsys::MainWndPropName(folder, qvsys::kTagPatcher), window))
        return 4;
    if (initialize(&window.handle, QVPATCHERLINK_SIDE_UPDATER, registry.Id()) != 0)
        return 5;

    QTimer::singleShot(kLifetimeMs, &app, [] { QCoreApplication::exit(0); });
    const int rc = app.exec();
    window.CloseLink();
    registry.Unregister();
    return rc;
}
