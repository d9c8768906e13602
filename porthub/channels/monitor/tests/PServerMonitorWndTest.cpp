// The server monitor and details windows, headless: rows, colours, the access code and the
// details history, and the monitor fed by a real probe against the fake hub peer.
#include "common/text/qt/QtText.h"
#include "porthub/channels/monitor/PServerListCtrl.h"
#include "porthub/channels/monitor/PServerLoginWnd.h"
#include "porthub/channels/monitor/PServerMonitorWnd.h"
#include "porthub/channels/monitor/PServerWnd.h"
#include "porthub/core/codec/ProgServer.h"
#include "porthub/core/shell/ModalRunner.h"
#include "tests/support/DialogKeys.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetChecks.h"
#include "testpeers/FakeHubPeer.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace qvporthub {
namespace {

std::vector<TProgServer> Servers(std::initializer_list<int> hubPorts)
{
    std::vector<TProgServer> out;
    int n = 0;
    for (int port : hubPorts) {
        TProgServer s;
        s.m_strName = "Server" + std::to_string(++n);
        s.m_strAddr = "127.0.0.1";
        s.m_nHubPort = port;
        out.push_back(s);
    }
    return out;
}

std::unique_ptr<TPServerStatus> Record(int row, int online, int u, int t, int ms = 7)
{
    auto st = std::make_unique<TPServerStatus>();
    st->m_nRow = row;
    st->m_nOnline = online;
    st->m_u.m_nConnections = u;
    st->m_t.m_nConnections = t;
    st->m_time.wHour = 12;
    st->m_time.wMinute = 3;
    st->m_time.wSecond = 4;
    st->m_time.wMilliseconds = static_cast<std::uint16_t>(ms);
    return st;
}

QColor RowColour(CPServerMonitorWnd& wnd, int row)
{
    return wnd.List()->topLevelItem(row)->background(2).color();
}

class MonitorWnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Unreachable hub ports: the probes run but nobody answers; records come from the test.
        wnd.Create(Servers({1, 1}));
        wnd.RemoveAllServers();
        wnd.Create(Servers({1, 1}));
        for (std::size_t i = 0; i < wnd.ServerCount(); ++i)
            wnd.Server(i)->Stop();
    }
    CPServerMonitorWnd wnd;
};

TEST_F(MonitorWnd, RowsShowStateLoadAndColour)
{
    ASSERT_EQ(wnd.List()->topLevelItemCount(), 2);
    EXPECT_EQ(wnd.CellText(1, CPServerMonitorWnd::kColNo), "2");
    EXPECT_EQ(wnd.CellText(1, CPServerMonitorWnd::kColName), "Server2");
    // Before its first record a row shows number and name on white (the stopped probes may
    // have handed over their first offline record already).
    CPServerMonitorWnd fresh;
    fresh.Create(Servers({1}));
    fresh.Server(0)->Stop();
    EXPECT_EQ(fresh.CellText(0, CPServerMonitorWnd::kColState), "");
    EXPECT_EQ(fresh.Server(0)->m_nRowState, 0);
    EXPECT_EQ(fresh.List()->topLevelItem(0)->background(1).color(), QColor(Qt::black));

    struct Case {
        int online, u, t;
        const char* load;
        int state;
    };
    for (const Case& c : {Case{1, 5, 4, "正常", 2}, Case{1, 5, 5, "忙碌", 3}, Case{1, 29, 0, "忙碌", 3},
                          Case{1, 30, 0, "严重拥挤", 4}, Case{1, -5, 0, "---", 1}, Case{0, 0, 0, "---", 1}}) {
        wnd.PostStatus(Record(0, c.online, c.u, c.t));
        QCoreApplication::processEvents();
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.CellText(0, CPServerMonitorWnd::kColLoad) == c.load; })) << c.load;
        EXPECT_EQ(wnd.Server(0)->m_nRowState, c.state);
        EXPECT_EQ(RowColour(wnd, 0), CPServerListCtrl::StateColour(c.state));
    }
    EXPECT_EQ(CPServerListCtrl::StateColour(3), QColor(255, 255, 200));
    EXPECT_EQ(CPServerListCtrl::StateColour(1), QColor(192, 192, 192));
    // Offline: "---" and a time ending in the milliseconds; online: in the load.
    EXPECT_EQ(wnd.CellText(0, CPServerMonitorWnd::kColState), "---");
    EXPECT_EQ(wnd.CellText(0, CPServerMonitorWnd::kColTime), "12:03:04 007");
    EXPECT_EQ(wnd.CellText(0, CPServerMonitorWnd::kColResponse), "---");
    auto online = Record(0, 1, 12, 0);
    online->m_nResponseMs = 15;
    online->m_u.m_nPeriod = 10;
    online->m_u.m_dAvgRate = 2048;
    wnd.PostStatus(std::move(online));
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.CellText(0, CPServerMonitorWnd::kColTime) == "12:03:04 012"; }));
    EXPECT_EQ(wnd.CellText(0, CPServerMonitorWnd::kColResponse), "15");
    EXPECT_EQ(wnd.CellText(0, CPServerMonitorWnd::kColRateU), "2.000");
    EXPECT_EQ(wnd.CellText(0, CPServerMonitorWnd::kColRateT), "---");
    // A record for a row outside the list is dropped.
    const std::string row1 = wnd.CellText(1, CPServerMonitorWnd::kColTime);
    wnd.PostStatus(Record(5, 1, 1, 1));
    wnd.PostStatus(Record(-1, 1, 1, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(wnd.CellText(1, CPServerMonitorWnd::kColTime), row1);
    EXPECT_NE(wnd.CellText(1, CPServerMonitorWnd::kColLoad), "正常");
}

// The refresh times carry milliseconds: whole in a font larger than the widths were
// measured in, in the monitor and in the details window.
TEST_F(MonitorWnd, RefreshTimesShowWholeInAnyFont)
{
    const QString stamp = QStringLiteral("12:03:04 007");
    for (int points : {0, 18}) {
        std::unique_ptr<qvtest::CScopedAppFont> font;
        if (points)
            font = std::make_unique<qvtest::CScopedAppFont>(points);
        CPServerMonitorWnd monitor;
        monitor.Create(Servers({1}));
        monitor.Server(0)->Stop();
        EXPECT_TRUE(qvtest::ColumnShowsWhole(*monitor.List(), CPServerMonitorWnd::kColTime, stamp)) << points;
        EXPECT_GE(qvtest::ColumnWidth(*monitor.List(), CPServerMonitorWnd::kColTime), 100);
        CPServerWnd details(nullptr, nullptr);
        for (int column : {1, 2})
            EXPECT_TRUE(qvtest::ColumnShowsWhole(*details.List(), column, stamp)) << points << " " << column;
    }
}

TEST_F(MonitorWnd, AccessCodeUnlocksDetailsInAnyCase)
{
    std::vector<std::vector<int>> offered;
    auto previous = CPServerMonitorWnd::SetMenuRunner([&](const std::vector<std::pair<int, std::string>>& items) {
        std::vector<int> ids;
        for (const auto& item : items)
            ids.push_back(item.first);
        offered.push_back(ids);
        return ids.front();
    });
    std::string typed = "057.31866106";
    CScopedModalRunner modal([&](QDialog& dialog) {
        auto& login = dynamic_cast<CPServerLoginWnd&>(dialog);
        login.CodeEdit()->setText(qvtext::GbkToQString(typed));
        login.accept();
        return int(QDialog::Accepted);
    });
    // Off: double clicks do nothing and the menu offers only the access entry.
    wnd.OnListDoubleClick();
    wnd.OnListRightClick();
    EXPECT_FALSE(wnd.ManagementMode());
    typed = "057.31866105";
    wnd.OnListRightClick();
    EXPECT_TRUE(wnd.ManagementMode());
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1], std::vector<int>{CPServerMonitorWnd::ID_MANAGE});
    // On: nothing without a selection, "详情" with one.
    wnd.OnListRightClick();
    EXPECT_EQ(offered.size(), 2u);
    wnd.List()->topLevelItem(1)->setSelected(true);
    wnd.OnListRightClick();
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[2], std::vector<int>{CPServerMonitorWnd::ID_DETAILS});
    EXPECT_TRUE(wnd.Server(1)->m_pDetailsWnd->isVisible());
    // A right click below the rows offers nothing for the row selected before.
    wnd.show();
    QCoreApplication::processEvents();
    wnd.List()->topLevelItem(1)->setSelected(true);
    emit wnd.List()->customContextMenuRequested(QPoint(10, wnd.List()->viewport()->height() - 4));
    EXPECT_EQ(offered.size(), 3u);
    EXPECT_TRUE(wnd.List()->selectedItems().isEmpty());
    CPServerMonitorWnd::SetMenuRunner(previous);

    CPServerMonitorWnd other;
    other.Create({});
    CScopedModalRunner upper([&](QDialog& dialog) {
        auto& login = dynamic_cast<CPServerLoginWnd&>(dialog);
        login.CodeEdit()->setText(QStringLiteral("057.31866105").toUpper());
        login.accept();
        return int(QDialog::Accepted);
    });
    other.SetAccessCode("AbC");
    other.OnCommand(CPServerMonitorWnd::ID_MANAGE);
    EXPECT_FALSE(other.ManagementMode());
    CScopedModalRunner lower([&](QDialog& dialog) {
        auto& login = dynamic_cast<CPServerLoginWnd&>(dialog);
        login.CodeEdit()->setText(QStringLiteral("aBc"));
        login.accept();
        return int(QDialog::Accepted);
    });
    other.OnCommand(CPServerMonitorWnd::ID_MANAGE);
    EXPECT_TRUE(other.ManagementMode());
}

// The access-code entry opens with the focus in its field: the first keys typed are the code.
TEST(ServerLoginWnd, FirstKeysLandInTheCodeField)
{
    CPServerLoginWnd login;
    login.show();
    ASSERT_TRUE(qvtest::TypeIntoWindow(login, "abc"));
    login.accept();
    EXPECT_EQ(login.m_strText, "abc");
}

// Keys: the access-code dialog's Return presses 确定 and Escape cancels it; the monitor and the
// details window answer neither (only their close box hides them).
TEST(ServerLoginWnd, ReturnAndEscapeAsEachWindowAnswersThem)
{
    const std::vector<qvtest::TDialogKeysCase> cases = {
        {"access code", [] { return std::make_unique<CPServerLoginWnd>(); }, qvtext::GbkToQString("确定")},
        {"monitor", [] { return std::make_unique<CPServerMonitorWnd>(); }, QString(), false},
        {"details", [] { return std::make_unique<CPServerWnd>(nullptr, nullptr); }, QString(), false},
    };
    for (const auto& c : cases)
        qvtest::ExpectDialogKeys(c);
}

TEST_F(MonitorWnd, DetailsHistoryNewestFirstAndKeptWhenAbsent)
{
    CPServerWnd& details = *wnd.Server(0)->m_pDetailsWnd;
    EXPECT_EQ(details.windowTitle(), QStringLiteral("%1 Server1").arg(qvtext::GbkToQString("服务器详细状态")));
    auto st = Record(0, 1, 2, 3);
    st->m_dwUptime = 7200;
    st->m_u.m_bHourly = 1;
    st->m_u.m_nHourIndex = 2;
    for (int i = 0; i < 24; ++i)
        st->m_u.m_hourly[static_cast<std::size_t>(i)] = static_cast<float>(i * 1024);
    st->m_t.m_bDaily = 1;
    st->m_t.m_nDayIndex = 99;  // beyond the slots: all of them, last first
    for (int i = 0; i < 31; ++i)
        st->m_t.m_daily[static_cast<std::size_t>(i)] = static_cast<float>(i * 1024);
    wnd.PostStatus(std::move(st));
    ASSERT_TRUE(qvtest::WaitFor([&] { return details.CellText(2, 1) == "2"; }));
    EXPECT_EQ(details.CellText(1, 2), "正常");
    EXPECT_EQ(details.CellText(11, 1), "2.0H");
    EXPECT_EQ(details.CellText(11, 2), "0.1D");
    const int h = CPServerWnd::kFirstHourlyRow;
    EXPECT_EQ(details.CellText(h, 1), "2.000");
    EXPECT_EQ(details.CellText(h + 1, 1), "1.000");
    EXPECT_EQ(details.CellText(h + 2, 1), "0.000");
    EXPECT_EQ(details.CellText(h + 3, 1), "23.000");
    EXPECT_EQ(details.CellText(h + 23, 1), "3.000");
    EXPECT_EQ(details.CellText(h, 2), "");
    const int d = CPServerWnd::kFirstDailyRow;
    EXPECT_EQ(details.CellText(d, 2), "30.000");
    EXPECT_EQ(details.CellText(d + 30, 2), "0.000");
    EXPECT_EQ(details.CellText(d + 30, 0), qvtext::QStringToGbk(qvtext::GbkToQString("流量 31天.前31")));

    // A later record without history keeps the figures; an offline one says "中断".
    wnd.PostStatus(Record(0, 0, 0, 0));
    ASSERT_TRUE(qvtest::WaitFor([&] { return details.CellText(1, 1) == "中断"; }));
    EXPECT_EQ(details.CellText(h, 1), "2.000");
}

TEST(MonitorWndLive, SilentServerGreyAtOnceAnsweringServerBusy)
{
    qvpeers::CFakeHubPeer silent, busy;
    ASSERT_TRUE(silent.Start());
    ASSERT_TRUE(busy.Start());
    busy.SetStatusScript([](const qvpeers::THubRecord& q) {
        std::vector<std::uint8_t> body = {5, 0, 0, 0, 6, 0, 0, 0};
        body.resize(body.size() + 8 + 2 + 4, 0);  // two empty texts, no blocks
        return qvpeers::CFakeHubPeer::StatusReply(q, 2, body);
    });
    CPServerMonitorWnd wnd;
    wnd.Create(Servers({silent.Port(), busy.Port()}));
    ASSERT_TRUE(qvtest::WaitFor([&] {
        return wnd.CellText(0, CPServerMonitorWnd::kColState) == "---" &&
               wnd.CellText(1, CPServerMonitorWnd::kColLoad) == "忙碌";
    }));
    EXPECT_EQ(RowColour(wnd, 0), QColor(192, 192, 192));
    EXPECT_EQ(RowColour(wnd, 1), QColor(255, 255, 200));
    wnd.ShowMonitor();
    EXPECT_TRUE(wnd.isVisible());
    wnd.close();
    EXPECT_FALSE(wnd.isVisible());
    wnd.RemoveAllServers();
    EXPECT_EQ(wnd.ServerCount(), 0u);
    EXPECT_EQ(wnd.List()->topLevelItemCount(), 0);
}

} // namespace
} // namespace qvporthub
