// The program's table of channel kinds: every kind has its windows.
#include "porthub/channels/ChannelKinds.h"
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/TCPClientSetDlg.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/RunWndFactory.h"

#include <gtest/gtest.h>

#include <QDialog>

namespace qvporthub {
namespace {

TEST(ChannelKinds, EveryKindIsRegisteredAndKindFourMakesItsOwnWindows)
{
    CPortHubState state;
    InstallPortHubApp(&state);
    RegisterChannelKinds();
    for (std::int32_t kind = 0; kind <= 7; ++kind)
        EXPECT_NE(FindChannelKindUi(kind), nullptr) << kind;

    auto module = state.m_pModuleMgr->Create(kModuleTcpClientMS);
    auto wnd = MakeRunWnd(*module, nullptr);
    EXPECT_NE(dynamic_cast<CTCPClientMSRunWnd*>(wnd.get()), nullptr);
    auto dlg = FindChannelKindUi(kModuleTcpClientMS)->makeNewSettingsDlg(*module, nullptr);
    auto* set = dynamic_cast<CTCPClientMSSetDlg*>(dlg.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->ReadOnly(), 0);
    wnd.reset();
    InstallPortHubApp(nullptr);
}

} // namespace
} // namespace qvporthub
