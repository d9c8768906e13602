// The CAN channel's frame converter and its settings.
#include "porthub/channels/net/CanRunWnd.h"
#include "porthub/channels/net/CanSetDlg.h"
#include "porthub/channels/net/tests/ChannelFixture.h"

#include "porthub/core/model/ModuleCan.h"
#include "porthub/core/shell/ModalRunner.h"

#include <QComboBox>

namespace qvchantest {
namespace {

using CanRunWnd = ChannelTest;

TEST_F(CanRunWnd, ConverterLaysOutOneFrameAndRefusesBadInput)
{
    auto& m = AddChannel<CModuleCan>(kModuleCan);
    CCanRunWnd wnd(m);
    wnd.Create();
    wnd.SetControlText(CCanRunWnd::IDC_CAN_ID, "1A2");
    wnd.SetControlText(CCanRunWnd::IDC_CAN_LEN, "3");
    wnd.SetControlText(CCanRunWnd::IDC_CAN_DATA, "01 02 03 04 05 06 07 08");
    wnd.Click(CCanRunWnd::IDC_CONVERT_SPACED);
    // The id is read as hex and laid out low byte first, 1A2 giving A2 01 00 00, after the length
    // byte 03. All eight data bytes appear although the length is 3.
    EXPECT_EQ(wnd.ControlText(CCanRunWnd::IDC_CAN_CODE), "FE FE 00 03 A2 01 00 00 01 02 03 04 05 06 07 08");
    wnd.Click(CCanRunWnd::IDC_CONVERT_PLAIN);
    EXPECT_EQ(wnd.ControlText(CCanRunWnd::IDC_CAN_CODE), "FEFE0003A20100000102030405060708");

    qvsys::CScriptedMessageBoxes boxes;
    wnd.SetControlText(CCanRunWnd::IDC_CAN_LEN, "9");
    wnd.Click(CCanRunWnd::IDC_CONVERT_SPACED);
    EXPECT_EQ(boxes.LastText(), "转换错误! 数据长度在0-8之间");
    // The field held the plain frame from the step before, so the empty text shows that a refusal
    // clears it.
    EXPECT_EQ(wnd.ControlText(CCanRunWnd::IDC_CAN_CODE), "");
    // The length is valid again, so only the data can cause the refusals below.
    wnd.SetControlText(CCanRunWnd::IDC_CAN_LEN, "8");
    // Eight spaced pairs take 23 characters; these have 22 and 24. The second still holds sixteen
    // digits, so its trailing space alone gets it refused.
    for (const char* data : {"01 02 03 04 05 06 07 0", "01 02 03 04 05 06 07 08 "}) {
        wnd.SetControlText(CCanRunWnd::IDC_CAN_DATA, data);
        wnd.Click(CCanRunWnd::IDC_CONVERT_PLAIN);
        EXPECT_EQ(boxes.LastText().rfind("转换错误! 数据区内容应该为16个字符", 0), 0u) << data;
        EXPECT_EQ(wnd.ControlText(CCanRunWnd::IDC_CAN_CODE), "");
    }
}

TEST_F(CanRunWnd, SettingsKeepAnEmptyFilterAndReadHex)
{
    auto& m = AddChannel<CModuleCan>(kModuleCan);
    m.m_params.m_nCanFilterId = 0x123;
    CCanSetDlg dlg(0, m);
    // A lone space counts as no entry: the stored 0x123 must survive accept.
    dlg.SetText(CCanSetDlg::IDC_FILTER_ID, " ");
    dlg.SetText(CCanSetDlg::IDC_FILTER_MASK, "7ff");
    dlg.accept();
    EXPECT_EQ(m.m_params.m_nCanFilterId, 0x123);
    EXPECT_EQ(m.m_params.m_nCanFilterMask, 0x7FF);
    EXPECT_EQ(CCanSetDlg::Hex("zz"), 0);
}

TEST_F(CanRunWnd, SettingsWhileStoppedShowTheStoredTimeoutAndSpeedAndStartKeepsThem)
{
    auto& m = AddChannel<CModuleCan>(kModuleCan);
    m.m_strBindAddr = "127.0.0.1";
    m.m_nBindPort = FreePort(SOCK_DGRAM);
    m.m_strClientAddr = "127.0.0.1";
    m.m_nTimeout = 300;
    m.m_params.m_nCanSpeed = 0;
    auto owned = std::make_unique<CCanRunWnd>(m);
    owned->Create();
    CCanRunWnd& wnd = *owned;
    m.AttachRunWnd(std::move(owned));
    // The runner must exist before the settings click, which opens the dialog modally; it fills in
    // and accepts the dialog in a user's place.
    CScopedModalRunner runner([](QDialog& dialog) {
        auto& dlg = dynamic_cast<CCanSetDlg&>(dialog);
        dlg.SetText(CCanSetDlg::IDC_TIMEOUT, "45");
        auto* speed = dlg.Ctl<QComboBox>(CCanSetDlg::IDC_SPEED);
        // The entry is picked by its data value, so the test doesn't depend on its label or
        // position.
        speed->setCurrentIndex(speed->findData(50));
        dlg.accept();
        return dialog.result();
    });
    wnd.Click(IDC_SETTINGS);
    EXPECT_EQ(wnd.ControlText(IDC_TIMEOUT), "45");
    EXPECT_EQ(wnd.Ctl<QComboBox>(IDC_SPEED)->currentData().toInt(), 50);

    wnd.Click(IDC_START);
    ASSERT_TRUE(wnd.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return ServerOps(31).size() == 1; }));
    EXPECT_EQ(m.m_nTimeout, 45);
    EXPECT_EQ(m.m_params.m_nCanSpeed, 50);
    // 0, the timeout, 0, then the eight CAN slots, the speed last.
    const std::vector<std::uint8_t> values = ServerOps(31)[0].values;
    // Eleven 4-byte integers, 3 + 8, make 44 bytes. The timeout is the second, at byte 4, and the
    // speed the eleventh, at byte 40; both values fit in the low byte, which comes first.
    ASSERT_EQ(values.size(), 44u);
    EXPECT_EQ(values[4], 45);
    EXPECT_EQ(values[40], 50);
}

} // namespace
} // namespace qvchantest

namespace qvchantest {
namespace {

TEST(CanChannelFile, TheFilterSurvivesARestart)
{
    qvtest::TempDir dir;
    {
        // This manager is gone when the block ends, so the values checked below can only come from
        // the saved file.
        CModuleMgr mgr;
        auto m = mgr.Create(kModuleCan);
        m->SetGuid(qvsys::TGuid::New());
        m->m_params.m_nCanFilterId = 0x1A2;
        m->m_params.m_nCanFilterMask = 0x7FF;
        mgr.Add(std::move(m));
        ASSERT_EQ(mgr.SaveXml(dir.path()), 0);
    }
    CModuleMgr loaded;
    ASSERT_EQ(loaded.LoadXml(dir.path()), 0);
    ASSERT_EQ(loaded.Count(), 1u);
    EXPECT_EQ(loaded.At(0)->m_params.m_nCanFilterId, 0x1A2);
    EXPECT_EQ(loaded.At(0)->m_params.m_nCanFilterMask, 0x7FF);
}

} // namespace
} // namespace qvchantest
