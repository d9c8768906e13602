#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "common/wire/BinArchive.h"
#include "fieldgate/bridge/SearchFrame.h"
#include "fieldgate/shell/SearchDlg.h"
#include "testpeers/FakeSearchResponder.h"
#include "tests/support/HeldNames.h"
#include "ShellFixture.h"

using namespace qvfieldgate;
using qvpeers::CFakeSearchResponder;

namespace {

class SearchDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_gw.AddDevice("127.0.0.2", 0);
        m_gw.AddDevice("127.0.0.3", 1);
        ASSERT_TRUE(m_gw.Start());
        m_f.app->settings.localSearchPort = qvfgtest::FreeUdpPort();
        // Gateways are sent to the relay's port only while it listens there.
        m_f.app->settings.localListenPort = qvfgtest::FreePort(SOCK_STREAM);
        m_f.app->relay = std::make_unique<RxHub>(*m_f.app);
        m_f.app->relay->Start(m_f.app->settings.localListenPort);
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_f.app->RelayListening(); }));
        m_f.app->settings.user = "ops";
        m_dlg = std::make_unique<CSearchDlg>(*m_f.app, nullptr, static_cast<std::uint16_t>(m_gw.Port()));
        ASSERT_TRUE(m_dlg->IsSocketOpen());
    }
    bool HasLine(const std::string& line) const
    {
        for (const auto& l : m_dlg->Lines())
            if (l == line)
                return true;
        return false;
    }
    void Find()
    {
        // The loopback broadcast address reaches both fake gateways without leaving the machine.
        m_dlg->broadcast->setText(QStringLiteral("127.255.255.255"));
        m_dlg->OnBroadcast();
        // A failed ASSERT here returns from Find only; the calling test carries on.
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_dlg->RowCount() == 2; }));
    }

    // The dialog is declared last and so destroyed first, while the application and the responder
    // it uses still exist.
    CFakeSearchResponder m_gw;
    qvfgtest::AppFixture m_f;
    std::unique_ptr<CSearchDlg> m_dlg;
};

} // namespace

TEST_F(SearchDlgTest, BroadcastFindsDevicesOncePerAddress)
{
    Find();
    EXPECT_EQ(1, m_gw.Count("*", SEARCH_CMD_FIND));
    EXPECT_EQ("127.255.255.255", m_f.app->searchList.tarnet);
    EXPECT_TRUE(m_f.app->searchList.changed);
    EXPECT_EQ("127.0.0.2", m_dlg->RowText(0, 1));
    EXPECT_EQ("True", m_dlg->RowText(0, 2));
    EXPECT_EQ("---关闭", m_dlg->RowText(0, 4));
    EXPECT_EQ("***激活", m_dlg->RowText(1, 4));
    EXPECT_TRUE(HasLine("Corvlet Found. Info=127.0.0.3"));
    // A second search adds no row; a broken datagram changes nothing.
    m_dlg->OnBroadcast();
    // Each search logs one line per gateway, so two searches make 4 lines while the rows stay at
    // 2.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_dlg->Lines().size() == 4; }));
    auto bad = CFakeSearchResponder::Build(SEARCH_CMD_FOUND, 0);
    bad[36] ^= 1;
    m_gw.SendFrom("127.0.0.2", bad);
    m_gw.SendFrom("127.0.0.2", {1, 2, 3});
    // A valid datagram goes last as a marker: once its line shows, the broken ones sent before it
    // have had their turn, and 4 + 1 = 5 lines prove that they logged nothing.
    m_gw.SendFrom("127.0.0.3", CFakeSearchResponder::Build(SEARCH_CMD_ACTIVATE, 1));
    ASSERT_TRUE(qvtest::WaitFor([&] { return HasLine("Corvlet Bridge Link Active Responsed. Info=127.0.0.3"); }));
    EXPECT_EQ(2, m_dlg->RowCount());
    EXPECT_EQ(5u, m_dlg->Lines().size());
}

TEST_F(SearchDlgTest, RightClickBelowTheRowsOffersNothingForTheDeviceSelectedBefore)
{
    Find();
    m_dlg->show();
    QApplication::processEvents();
    std::vector<std::vector<std::string>> menus;
    // The runner stands in for the menu on screen: it records the entries and returns null, as if
    // the user chose nothing.
    qvui::CScopedPopupMenuRunner runner([&](QMenu& menu, const QPoint&) -> QAction* {
        std::vector<std::string> texts;
        for (QAction* a : menu.actions())
            if (!a->isSeparator())
                texts.push_back(qvtext::QStringToGbk(a->text()));
        menus.push_back(texts);
        return nullptr;
    });
    QTreeWidget* list = m_dlg->rows;
    list->topLevelItem(1)->setSelected(true);
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(1)).center());
    // A point 4 pixels above the bottom edge lies below both rows, so this click hits no device
    // and must also drop the selection.
    emit list->customContextMenuRequested(QPoint(10, list->viewport()->height() - 4));
    const auto offers = [](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_TRUE(offers(menus[0], "激活维护通道"));
    EXPECT_FALSE(offers(menus[1], "激活维护通道"));
    EXPECT_FALSE(offers(menus[1], "移除设备"));
    EXPECT_TRUE(offers(menus[1], "全部激活维护通道"));
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

TEST_F(SearchDlgTest, AddressNotEndingIn255IsRefused)
{
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDOK});
    m_dlg->broadcast->setText(QStringLiteral("127.255.255.254"));
    m_dlg->OnBroadcast();
    EXPECT_EQ("IP地址应为网段广播地址,请检查是否填写正确!", boxes.LastText());
    // The refused address isn't stored; the list keeps the one it had.
    EXPECT_EQ("192.168.0.255", m_f.app->searchList.tarnet);
}

TEST_F(SearchDlgTest, StatusPollActivatesInactiveDevicesWithTheCommonBindingCode)
{
    Find();
    CSearchDevice& a = *m_f.app->searchList.At(0);
    // Name and description are filled in but the binding code is left empty, so that it has to
    // come from the common field.
    a.name = "plc1";
    a.desc = "二号车间";
    m_dlg->bindCode->setText(QStringLiteral("BC-9"));
    m_dlg->PollStatus();
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_gw.Count("127.0.0.2", SEARCH_CMD_ACTIVATE) == 1; }));
    // The row changes only after the gateway has confirmed, not when the activation is sent.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_dlg->RowText(0, 4) == "***激活"; }));

    for (const auto& r : m_gw.Received()) {
        if (r.command == SEARCH_CMD_STATUS) {
            EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 0}), r.payload);
        }
        if (r.command != SEARCH_CMD_ACTIVATE)
            continue;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, r.payload.data(), static_cast<int>(r.payload.size()));
        std::uint32_t on = 0, port = 0;
        std::string code, user, desc, ext;
        // The fields are read in the order the gateway expects them, and Remaining at the end
        // shows that nothing follows the sixth.
        ar.ReadUInt32(on);
        ar.ReadUInt32(port);
        ar.ReadString(code);
        ar.ReadString(user);
        ar.ReadString(desc);
        ar.ReadString(ext);
        EXPECT_EQ(1u, on);
        EXPECT_EQ(static_cast<std::uint32_t>(m_f.app->settings.localListenPort), port);
        EXPECT_EQ("BC-9", code);
        // The user sent is the logged-on user and the device name joined by an underscore: ops and
        // plc1 give ops_plc1.
        EXPECT_EQ("ops_plc1", user);
        EXPECT_EQ("二号车间", desc);
        EXPECT_EQ("", ext);
        EXPECT_EQ(0, ar.Remaining());
    }
    EXPECT_EQ("BC-9", a.bcode);   // the common code is kept by the device
    EXPECT_EQ("BC-9", m_f.app->searchList.bcodeall);
    // The device that reports itself active is not activated; its status is shown.
    EXPECT_EQ(0, m_gw.Count("127.0.0.3", SEARCH_CMD_ACTIVATE));
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_dlg->RowText(1, 6) == "run:7 {ok}"; }));
    EXPECT_EQ("1", m_dlg->RowText(1, 5));
}

TEST_F(SearchDlgTest, IncompleteDeviceIsNotActivatedAndStopAllClearsAutoActivation)
{
    Find();
    // The device was only just found and has no name, description or binding code, so the attempt
    // ends in a log line.
    m_dlg->ActivateDevice(*m_f.app->searchList.At(0));
    EXPECT_TRUE(HasLine("设备参数无效! Addr=127.0.0.2 Name= Desc= BCode="));
    // Called directly with true, this stops the active gateway but leaves autoActive at 1; the
    // menu command below clears it as well.
    m_dlg->StopAllDevices(true);
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_gw.Count("127.0.0.3", SEARCH_CMD_ACTIVATE) == 1; }));
    EXPECT_EQ(1, m_f.app->searchList.At(1)->autoActive);
    m_dlg->OnCommand(CSearchDlg::kCmdStopAll, -1);
    EXPECT_EQ(0, m_f.app->searchList.At(0)->autoActive);
    EXPECT_EQ("False", m_dlg->RowText(1, 2));
    // A stop travels under the activation command too, so the count rises from 1 to 2, and the
    // gateway's state of 0 tells that it was a stop.
    ASSERT_TRUE(qvtest::WaitFor([&] { return m_gw.Count("127.0.0.3", SEARCH_CMD_ACTIVATE) == 2; }));
    EXPECT_EQ(0u, m_gw.State("127.0.0.3"));
    m_dlg->OnCommand(CSearchDlg::kCmdRemove, 0);
    EXPECT_EQ(1, m_dlg->RowCount());
    // Removing row 0 moves the remaining device up, in the list as in the rows.
    EXPECT_EQ("127.0.0.3", m_f.app->searchList.At(0)->ip);
}

// A device listed by name (a hand-edited list): the poll goes on without waiting for the name
// service, the device hears its poll once the name is found, and a window closed meanwhile
// sends nothing.
TEST_F(SearchDlgTest, APollOfADeviceListedByNameDoesNotWaitForItsLookup)
{
    Find();
    m_f.app->searchList.At(0)->ip = "plc.plant";
    {
        qvtest::CHeldNames names({{"plc.plant", "127.0.0.2"}}, true);
        m_dlg->PollStatus();
        bool turned = false;
        // The zero timer fires only when the event loop runs, so it shows that the window stays
        // responsive while the lookup is still held.
        QTimer::singleShot(0, [&] { turned = true; });
        ASSERT_TRUE(qvtest::WaitFor([&] {
            return turned && names.Waiting() == 1 && m_gw.Count("127.0.0.3", SEARCH_CMD_STATUS) == 1;
        }));
        EXPECT_EQ(0, m_gw.Count("127.0.0.2", SEARCH_CMD_STATUS));
        names.Release();
        ASSERT_TRUE(qvtest::WaitFor([&] { return m_gw.Count("127.0.0.2", SEARCH_CMD_STATUS) == 1; }));
    }
    qvtest::CHeldNames names({{"plc.plant", "127.0.0.2"}}, true);
    m_dlg->PollStatus();
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    // The dialog is destroyed with its lookup pending. The name is then released and the late
    // answer settles, and the count must stay at the 1 from the first poll.
    m_dlg.reset();
    ASSERT_TRUE(names.ReleaseAndSettle("plc.plant"));
    EXPECT_EQ(1, m_gw.Count("127.0.0.2", SEARCH_CMD_STATUS));
}
