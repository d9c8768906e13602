// The three exports: each runs its dialog modally on the host's user-interface thread.
#include "accounts/QVAccounts.h"

#include "accounts/dialogs/AccountCfgDlg.h"
#include "accounts/dialogs/AccountRegDlg.h"
#include "accounts/dialogs/UserMgrDlg.h"
#include "accounts/link/AccountSettings.h"
#include "common/ui/QtMessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <string>
#include <utility>

namespace {

// The dialogs need a QApplication and its thread; without them nothing is shown.
bool CanShowDialogs()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread())
        return false;
    // This library's message boxes are real ones.
    static const bool installed = (qvui::InstallQtMessageBoxes(), true);
    return installed;
}

// The folder this library was loaded from; empty when the loader cannot say.
std::filesystem::path LibraryFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&LibraryFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? std::filesystem::path() : file.parent_path();
}

// The settings file is read at every dialog, so an edited key counts from the next one.
void LoadSettings()
{
    const std::filesystem::path folder = LibraryFolder();
    qvaccounts::SetAccountSettings(folder.empty() ? qvaccounts::TAccountSettings{}
                                                  : qvaccounts::ReadAccountSettings(
                                                        folder / qvaccounts::kAccountSettingsFile));
}

std::string Text(const char* gbk)
{
    return gbk ? std::string(gbk) : std::string();
}

// Runs one dialog modally: 0 when it ended with OK, else -1. prepare sees the dialog before it
// runs. Nothing thrown crosses the C boundary.
template <typename Dialog, typename Prepare, typename... Args>
int RunDialogWith(const Prepare& prepare, Args&&... args)
{
    if (!CanShowDialogs())
        return -1;
    try {
        LoadSettings();
        // On the heap: the host may destroy its window, the dialog's parent, while the dialog
        // waits; the dialog then goes with it and counts as cancelled.
        auto* dialog = new Dialog(std::forward<Args>(args)...);
        prepare(*dialog);
        const QPointer<QDialog> dlg = dialog;
        const int result = dlg->exec(); // Rejected when it went
        delete dlg.data();
        return result == QDialog::Accepted ? 0 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

template <typename Dialog, typename... Args>
int RunDialog(Args&&... args)
{
    return RunDialogWith<Dialog>([](Dialog&) {}, std::forward<Args>(args)...);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int QVAccounts_DoUserRegist(const char* server, int port,
                                                                            void* parent)
{
    // A host that takes its window away under "注册成功!" still learns the account exists.
    bool registered = false;
    const int result = RunDialogWith<qvaccounts::CAccountRegDlg>(
        [&registered](qvaccounts::CAccountRegDlg& dlg) { dlg.SetOnRegistered([&registered] { registered = true; }); },
        Text(server), port, static_cast<QWidget*>(parent));
    return registered ? 0 : result;
}

extern "C" __attribute__((visibility("default"))) int QVAccounts_DoUserConfig(const char* server, int port,
                                                                            const char* account,
                                                                            const char* password, int,
                                                                            void* parent)
{
    return RunDialog<qvaccounts::CAccountCfgDlg>(Text(server), port, Text(account), Text(password),
                                                 static_cast<QWidget*>(parent));
}

extern "C" __attribute__((visibility("default"))) int QVAccounts_DoUserMgr(const char* server, int port,
                                                                         const char* account,
                                                                         const char* password, int,
                                                                         void* parent)
{
    return RunDialog<qvaccounts::CUserMgrDlg>(Text(server), port, Text(account), Text(password),
                                              static_cast<QWidget*>(parent));
}
