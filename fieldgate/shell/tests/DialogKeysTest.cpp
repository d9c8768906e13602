// Return, keypad Enter and Escape in the bridge's dialogs, pressed as keys: Return presses the
// logon's 登录 and the device dialog's OK, Escape cancels.
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "fieldgate/bridge/SearchDeviceList.h"
#include "fieldgate/shell/LogonDlg.h"
#include "fieldgate/shell/SearchDeviceDlg.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/DialogKeys.h"
#include "ShellFixture.h"

#include <gtest/gtest.h>

using namespace qvfieldgate;

namespace {

// Builds the ini text both dialogs start from. The caller supplies the platform's port, while the
// two local ports are picked free on every call, so a run does not depend on fixed port numbers.
std::string Ini(int port)
{
    return "[Logon]\r\nPlat=0\r\nIpAddr=127.0.0.1\r\nIpPortRM=" + std::to_string(port) +
           "\r\nEnt=Root\r\nUser=ops\r\nIpAddrRx=\r\nIpPortRx=5191\r\nLocalListenPort=" +
           std::to_string(qvfgtest::FreePort(SOCK_STREAM)) + "\r\nLocalSearchPort=" +
           std::to_string(qvfgtest::FreeUdpPort()) + "\r\n";
}

TEST(FieldGateDialogKeysTest, ReturnPressesTheDefaultButtonEscapeCancels)
{
    // Declared first and so destroyed last: the scripted boxes outlive the platform and the app
    // fixture.
    qvsys::CScriptedMessageBoxes boxes;
    qvpeers::CFakePlatform platform;
    ASSERT_TRUE(platform.Start());
    qvfgtest::AppFixture f(Ini(platform.Port()));
    CSearchDeviceList list;
    CSearchDevice device;
    // Each case holds a factory, so a dialog exists only once ExpectDialogKeys calls it. The
    // lambdas capture by reference, which is why f, list and device are declared before the cases.
    const std::vector<qvtest::TDialogKeysCase> cases = {
        {"logon", [&] { return std::make_unique<CLogonDlg>(*f.app); }, qvtext::GbkToQString("登录")},
        {"device", [&] { return std::make_unique<CSearchDeviceDlg>(list, device); }, QStringLiteral("OK")},
    };
    for (const auto& c : cases)
        qvtest::ExpectDialogKeys(c);
}

} // namespace
