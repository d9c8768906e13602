// Return, keypad Enter and Escape in the shell's dialogs, pressed as keys: Return presses the
// logon's 登录 and each dialog's OK (确定), Escape cancels.
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "console/model/NaviFilter.h"
#include "console/model/UserPrefs.h"
#include "console/model/VQAppState.h"
#include "console/platform/ConsoleIni.h"
#include "console/shell/AboutDlg.h"
#include "console/shell/AppExitOptDlg.h"
#include "console/shell/AppOptDlg.h"
#include "console/shell/MainPanelNaviFilterDlg.h"
#include "console/shell/RMLogonDlg.h"
#include "tests/support/DialogKeys.h"

#include <gtest/gtest.h>

using namespace qvconsole;

namespace {

// A link that takes a logon and never answers.
class CSilentLink : public ILogonLink {
public:
    std::uint64_t StartLogon(const TLogonStart&, ILogonWaiter* waiter) override
    {
        // Holds one waiter at a time: a second StartLogon replaces the first, which IsWaiting then
        // reports as not waiting.
        m_waiter = waiter;
        // Incremented before it is returned, so the ids run 1, 2, 3.
        return ++m_starts;
    }
    void CancelWait(ILogonWaiter* waiter) override
    {
        // A cancel from a waiter that has since been replaced must not end the newer wait.
        if (m_waiter == waiter)
            m_waiter = nullptr;
    }
    // Without the null test, IsWaiting(nullptr) would be true while no logon is pending, since
    // m_waiter is null then too.
    bool IsWaiting(const ILogonWaiter* waiter) const override { return waiter && m_waiter == waiter; }
    bool IsConnected() const override { return true; }

private:
    ILogonWaiter* m_waiter = nullptr;
    std::uint64_t m_starts = 0;
};

TEST(ConsoleShellDialogKeysTest, ReturnPressesTheDefaultButtonEscapeCancels)
{
    qvsys::CScriptedMessageBoxes boxes;
    qvtest::TempDir dir;
    CVQAppState state;
    state.SetAppDir(dir.path());
    state.m_strServer = "127.0.0.1";
    state.m_pUserPrefs = std::make_unique<TUserPrefs>();
    InstallApp(&state);
    // ini, link and filter are captured by reference in the cases below, so they must outlive the
    // dialogs.
    const std::filesystem::path ini = dir.path() / CConsoleIni::kFileName;
    CSilentLink link;
    TNaviFilter filter{1, 3, "abc", 2};
    const QString ok = qvtext::GbkToQString("确定");

    // Holds factories, not dialogs: a dialog is built when its lambda is called, after InstallApp
    // has put the state in place.
    const std::vector<qvtest::TDialogKeysCase> cases = {
        {"logon", [&] { return std::make_unique<CRMLogonDlg>(link, ini); }, qvtext::GbkToQString("登录")},
        {"about", [] { return std::make_unique<CAboutDlg>(); }, ok},
        {"options", [] { return std::make_unique<CAppOptDlg>(); }, ok},
        {"exit options", [] { return std::make_unique<CAppExitOptDlg>(); }, ok},
        {"navigator filter", [&] { return std::make_unique<CMainPanelNaviFilterDlg>(filter); },
         qvtest::StandardOkCaption()},
    };
    for (const auto& c : cases)
        qvtest::ExpectDialogKeys(c);
    // state lives on this function's stack, so it is uninstalled before it is destroyed.
    InstallApp(nullptr);
}

} // namespace
