// The program's table of channel kinds: every kind has its windows.
#include "porthub/channels/ChannelKinds.h"
#include "porthub/channels/frame/RunWndBase.h"
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/TCPClientSetDlg.h"
#include "porthub/core/model/AutoRunning.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/RunWndFactory.h"

#include <gtest/gtest.h>

#include <QDialog>

namespace qvporthub {
namespace {

// Kinds 0 to 7 are each looked up, so a kind left out of registration fails with its number
// printed. For kind four the casts to the concrete classes matter: a non-null window of another
// kind's class would still fail.
TEST(ChannelKinds, EveryKindIsRegisteredAndKindFourMakesItsOwnWindows)
{
    CPortHubState state;
    InstallPortHubApp(&state);
    RegisterChannelKinds();
    for (std::int32_t kind = 0; kind <= 7; ++kind)
        EXPECT_NE(FindChannelKindUi(kind), nullptr) << kind;

    // Neither the module nor its windows are shown or added to the manager; the test owns all
    // three through the returned pointers.
    auto module = state.m_pModuleMgr->Create(kModuleTcpClientMS);
    auto wnd = MakeRunWnd(*module, nullptr);
    EXPECT_NE(dynamic_cast<CTCPClientMSRunWnd*>(wnd.get()), nullptr);
    auto dlg = FindChannelKindUi(kModuleTcpClientMS)->makeNewSettingsDlg(*module, nullptr);
    auto* set = dynamic_cast<CTCPClientMSSetDlg*>(dlg.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->ReadOnly(), 0);
    // The run window is destroyed while the state is still installed. The dialog and module go at
    // the end of the scope, before the state, which is declared first and so destroyed last.
    wnd.reset();
    InstallPortHubApp(nullptr);
}

TEST(ChannelKinds, CompleteUnattendedSettingsLockAndSkipTheSettingsOfSerialAndTcpClientChannels)
{
    CPortHubState state;
    InstallPortHubApp(&state);
    RegisterChannelKinds();
    // One expected value serves two checks. With {kModuleSerial, true, false} the Settings button
    // must be disabled and no dialog made; {kModuleUdp, true, true} shows that the same flag
    // leaves UDP channels alone.
    struct Case {
        std::int32_t kind;
        bool complete;
        bool settingsEnabled;
    } cases[] = {
        {kModuleSerial, true, false},    {kModuleTcpClient, true, false}, {kModuleUdp, true, true},
        {kModuleSerial, false, true},    {kModuleTcpClient, false, true},
    };
    for (const Case& c : cases) {
        // Set before the window is made, because the button is checked straight afterwards. The
        // state is shared by all rows, so each row must write the flag, including back to 0.
        state.m_pAutoRun->m_bEnabled = c.complete ? 1 : 0;
        auto module = state.m_pModuleMgr->Create(c.kind);
        auto wnd = MakeRunWnd(*module, nullptr);
        auto* base = dynamic_cast<CRunWndBase*>(wnd.get());
        ASSERT_NE(base, nullptr) << c.kind;
        ASSERT_NE(base->Control(IDC_SETTINGS), nullptr) << c.kind;
        EXPECT_EQ(base->Control(IDC_SETTINGS)->isEnabled(), c.settingsEnabled) << c.kind << " " << c.complete;
        // The same settings make a new channel of these kinds without asking for them.
        auto dlg = FindChannelKindUi(c.kind)->makeNewSettingsDlg(*module, nullptr);
        EXPECT_EQ(dlg != nullptr, c.settingsEnabled) << c.kind << " " << c.complete;
    }
    InstallPortHubApp(nullptr);
}

} // namespace
} // namespace qvporthub
