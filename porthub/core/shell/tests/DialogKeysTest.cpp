// Return, keypad Enter and Escape in the shell's dialogs, pressed as keys: the logon's 确定 and
// the kind picker's OK are pressed by Return, Escape cancels them; the gateway chooser answers
// neither key (it ends by a double click or its close box).
#include "porthub/core/shell/CVPortKindDlg.h"
#include "porthub/core/shell/PortHubIni.h"
#include "porthub/core/shell/RMLogonDlg.h"
#include "porthub/core/shell/XBoxSelectDlg.h"

#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/PortHubState.h"

#include "common/sys/FakeClock.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/DialogKeys.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qvporthub {
namespace {

TEST(PortHubDialogKeysTest, ReturnPressesTheDefaultButtonEscapeCancels)
{
    qvsys::CFakeClock clock;
    qvsys::CScopedClock scoped{clock};
    qvsys::CScriptedMessageBoxes boxes;
    qvtest::TempDir dir;
    qvpeers::CFakePlatform fake;
    ASSERT_TRUE(fake.Start());
    fake.SetPassword("pw");
    CPortHubState state;
    InstallPortHubApp(&state);
    const std::filesystem::path ini = dir.path() / CPortHubIni::kFileName;
    std::ofstream(ini, std::ios::binary) << "[Logon]\r\nPlat=0\r\nIpAddr=127.0.0.1\r\nIpPort=" << fake.Port()
                                         << "\r\nEnt=Root\r\nUser=admin\r\n";
    CRMClientWnd session;
    session.Create();

    const std::vector<qvtest::TDialogKeysCase> cases = {
        {"platform logon", [&] { return std::make_unique<CRMLogonDlg>(session, ini); },
         qvtext::GbkToQString("确定")},
        {"channel kind", [] { return std::make_unique<CCVPortKindDlg>(0); }, qvtest::StandardOkCaption()},
        {"gateway chooser", [] { return std::make_unique<CXBoxSelectDlg>(); }, QString(), false},
    };
    for (const auto& c : cases)
        qvtest::ExpectDialogKeys(c);

    session.Shutdown();
    InstallPortHubApp(nullptr);
    fake.Stop();
}

} // namespace
} // namespace qvporthub
