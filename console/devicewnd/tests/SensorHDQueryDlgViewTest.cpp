// The history query dialog's platform query (KMsg 2001) against the fake platform, the
// table and chart rules, the guards of the query, the shift buttons and the countdown.
#include "HistoryDlgFixture.h"

namespace {

using namespace historytest;

// One point in the gateway's description, so that the point list shows it.
void LoadOnePoint(CXBox& box)
{
    Json::Value s(Json::objectValue);
    s["name"] = "Temp";
    s["desc"] = "温度";
    s["handle"] = 1;
    s["dom"] = 0;
    s["uom"] = 0;
    s["acc"] = 0;
    s["enb"] = 1;
    Json::Value dev(Json::objectValue);
    dev["sn"] = box.m_strSN;
    dev["ver"] = 1;
    dev["name"] = box.m_strName;
    dev["desc"] = "";
    // Appending to a member that does not exist yet turns it into a JSON array, so no array has to
    // be made first.
    dev["sensors"].append(s);
    Json::Value root(Json::objectValue);
    root["devices"].append(dev);
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    box.m_strDescJson = Json::writeString(b, root);
    // The ASSERT macros need a function returning void, and a failure leaves only this helper, not
    // the test that called it.
    ASSERT_EQ(box.LoadDescription(), 0);
    ASSERT_EQ(box.m_lstSensors.size(), 1u);
}

// Follows one query all the way: the selected row opens the dialog, the dialog sends the request,
// the reply is stored in the gateway's list, and the page's notice brings it to the dialog, which
// matches it by point name.
TEST_F(HistoryDlgTest, PlatformQueryFromThePointListSendsKMsg2001AndShowsTheReply)
{
    LoadOnePoint(*box);
    Connect();
    CBoxFormDbSensor page(*doc);
    box->m_hBoxWnd = page.TargetId(); // replies reach the page as WM_BOX_DATA(6)
    // The list must be paged and shown before a row can be selected, and the command takes its
    // point from the selected row.
    page.ComputePaging();
    page.ShowPage(0);
    page.SetSelectedRow(0);
    page.OnCommand(CBoxFormDbSensor::kCmdQuery);
    auto* query = page.findChild<CSensorHDQueryDlg*>();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->Sensor(), box->m_lstSensors[0]);
    EXPECT_EQ(query->Chart()->Caption(), "Temp 温度");
    EXPECT_TRUE(query->isVisible());

    // The echo names the point in another case: still this dialog's.
    fake.SetKMsgReply(KMSG_HISTORY_QUERY, {Reply(0, 0, ReplyData("TEMP", 0, {Row(kBase + 1, 0, 2, 1.5),
                                                                             Row(kBase + 2, 0, 2, 2.5),
                                                                             Row(kBase + 3, 0, 1, 7)}))});
    // The range is fixed because the request text below is compared byte for byte: kBase is
    // 1700000000, and one hour more gives 1700003600.
    query->SetRange(kBase, kBase + 3600);
    query->OnQuery();
    const auto sent = WaitSent(KMSG_HISTORY_QUERY);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->m_strSN, kSn);
    // The name is gateway, backslash, point. JSON doubles the backslash and the C++ literal
    // doubles it again, hence four. The closing newline is part of the text.
    EXPECT_EQ(sent->m_strText,
              "{\"tlst\":[{\"pid\":0,\"pname\":\"GW01\\\\Temp\",\"tmend\":1700003600,\"tmstart\":1700000000}]}\n");
    // The binary part holds a zero, the bare point name without the gateway, and three empty
    // strings.
    EXPECT_EQ(sent->m_data, Bytes([](CBinArchive& ar) {
                  ar.WriteInt32(0);
                  ar.WriteString("Temp");
                  for (int i = 0; i < 3; ++i)
                      ar.WriteString("");
              }));
    EXPECT_TRUE(query->QueryControlsEnabled()); // no countdown on this path
    ASSERT_TRUE(qvtest::WaitFor([&] { return query->Result().rows.size() == 3; }));
    // A reply leaves the gateway's list once it has been handled; waiting for this separately
    // allows for the rows showing up first.
    EXPECT_TRUE(qvtest::WaitFor([&] { return box->m_lstHistReplies.empty(); }));
    EXPECT_EQ(query->Chart()->GetCurve(0)->m_values, (std::vector<double>{1.5, 2.5, 7}));

    // A reply for another point leaves the result; an error reply empties it and says so.
    fake.SetKMsgReply(KMSG_HISTORY_QUERY, {Reply(0, 0, ReplyData("Other", 0, {})),
                                           Reply(0, 0, ReplyData("Temp", 5, {Row(kBase, 0, 2, 1)}))});
    query->OnQuery();
    ASSERT_TRUE(qvtest::WaitFor([&] { return query->StatusText() == "数据检索失败! Err.5"; }));
    // The error reply carried one row, but a nonzero result discards it.
    EXPECT_TRUE(query->Result().rows.empty());
    EXPECT_EQ(query->Chart()->GetCurve(0)->Count(), 0u);
}

TEST_F(HistoryDlgTest, TableTextsFollowTheRowKinds)
{
    MakeDlg();
    dlg->ShowTable();
    // An INT32 row shows only the low 32 bits, so 0x100000005 becomes 5 and -1 stays -1. Kind 9 is
    // unknown: it gets a type text but an empty value.
    Feed(0, {Row(kBase, 7, 1, 0x100000005LL), Row(kBase, 8, 1, -1), Row(kBase, 9, 2, 1.5, 3), Row(kBase, 10, 9, 0)});
    const auto& m = dlg->TableModel();
    ASSERT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), qvtext::GbkToQString("时间"));
    const std::vector<std::vector<std::string>> expected = {
        {"INT32", "5"}, {"INT32", "-1"}, {"FLOAT64", "1.50000"}, {"UNKOWN", ""}};
    for (int r = 0; r < 4; ++r) {
        const auto cells = CHistoryRowsModel::RowCells(r + 1, m.Rows()[static_cast<std::size_t>(r)]);
        EXPECT_EQ(cells[0], std::to_string(r + 1));
        EXPECT_EQ(cells[2], expected[static_cast<std::size_t>(r)][0]);
        EXPECT_EQ(cells[3], expected[static_cast<std::size_t>(r)][1]);
    }
    EXPECT_EQ(CHistoryRowsModel::RowCells(3, m.Rows()[2])[4], "3");
}

TEST_F(HistoryDlgTest, ChartRulesForFewRowsDifferencesAndZeroSteps)
{
    MakeDlg();
    // Two rows: an empty chart but a two-row table.
    Feed(0, {Row(kBase, 0, 2, 1), Row(kBase + 1, 0, 2, 2)});
    // Two rows are too few for a curve and the stamp stays 0; the three rows fed next are enough.
    EXPECT_EQ(Curve().Count(), 0u);
    EXPECT_EQ(dlg->ChartStamp(), 0);
    dlg->ShowTable();
    EXPECT_EQ(dlg->TableModel().rowCount(), 2);
    dlg->ShowChart();

    // Zero steps: 0, 0, 5 gives a step point just before the change.
    dlg->SetChecked(CSensorHDQueryDlg::kIdZeroSteps, true);
    // The change from 0 to 5 comes at 2.5 s. The extra point repeats the 0 ten milliseconds
    // earlier, at 2.49 s, so the curve rises steeply instead of sloping up from second 1.
    Feed(0, {Row(kBase, 0, 2, 0), Row(kBase + 1, 0, 2, 0), Row(kBase + 2, 500, 2, 5)});
    EXPECT_EQ(Curve().m_values, (std::vector<double>{0, 0, 0, 5}));
    ASSERT_EQ(Curve().Count(), 4u);
    EXPECT_DOUBLE_EQ(Curve().m_times[2], kBase + 2.49);
    // The view starts at the first row and ends on a whole second: the last row at 2.5 s gives 3.
    EXPECT_DOUBLE_EQ(dlg->Chart()->ViewMin(), kBase);
    EXPECT_DOUBLE_EQ(dlg->Chart()->ViewMax(), kBase + 3);
    dlg->SetChecked(CSensorHDQueryDlg::kIdZeroSteps, false); // rebuilds at once
    EXPECT_EQ(Curve().m_values, (std::vector<double>{0, 0, 5}));

    // Differences from the first row, and bad rows kept once the filter is off.
    dlg->SetChecked(CSensorHDQueryDlg::kIdDiff, true);
    // With the filter on, the middle row would be missing. Now 10, 12 and 15 less the first value
    // give 0, 2 and 5, and the bad row keeps its quality of 1.
    dlg->SetChecked(CSensorHDQueryDlg::kIdFilterBad, false);
    Feed(0, {Row(kBase, 0, 1, 10), Row(kBase + 1, 0, 1, 12, 1), Row(kBase + 2, 0, 1, 15)});
    EXPECT_EQ(Curve().m_values, (std::vector<double>{0, 2, 5}));
    EXPECT_EQ(Curve().m_qualities, (std::vector<int>{0, 1, 0}));
}

TEST_F(HistoryDlgTest, ACutOrOversizedReplyIsRefusedWhole)
{
    MakeDlg();
    // Three rows, so that the chart really has a curve to lose.
    const std::vector<TZTQueryRow> rows = {Row(kBase, 0, 2, 1), Row(kBase + 1, 0, 2, 2), Row(kBase + 2, 0, 2, 3)};
    std::string cut = Bytes([&](CBinArchive& ar) { WriteSeries(ar, 0, rows); });
    cut.resize(cut.size() - 1); // the last row one byte short
    // A series without rows ends with its row count, so the last four bytes, lowest first, can be
    // overwritten with a count that no data follows.
    std::string oversized = Bytes([&](CBinArchive& ar) { WriteSeries(ar, 0, {}); });
    oversized.replace(oversized.size() - 4, 4, std::string("\xFF\xFF\xFF\x7F", 4)); // 2^31 - 1 rows
    for (const std::string& data : {cut, oversized}) {
        // Fills the dialog again in each round, so that both bad replies are seen to clear it. The
        // cut one loses its two complete rows as well.
        Feed(0, rows);
        ASSERT_EQ(Curve().Count(), 3u);
        CBinArchive ar(CBinArchive::kLoad, data.data(), static_cast<int>(data.size()));
        dlg->ReadHistoryReply(ar);
        EXPECT_TRUE(dlg->Result().rows.empty());
        EXPECT_EQ(dlg->StatusText(), "数据检索失败! Err.-10");
        EXPECT_EQ(Curve().Count(), 0u);
    }
}

TEST_F(HistoryDlgTest, QueryGuardsAndTimeoutText)
{
    qvsys::CScriptedMessageBoxes boxes;
    MakeDlg();
    struct Case {
        const char* timeout;
        const char* shown;
    };
    // Without a link window: "参数异常!", but the time-out is read and kept first.
    for (const Case& c : {Case{"abc", "30"}, Case{"1000", "300"}, Case{"45", "45"}}) {
        // Text that is no number falls back to 30, 1000 is lowered to the limit of 300, and 45 is
        // taken as it stands.
        dlg->SetTimeoutText(c.timeout);
        dlg->OnQuery();
        EXPECT_EQ(dlg->TimeoutText(), c.shown);
        EXPECT_EQ(boxes.LastText(), "参数异常!");
    }
    // The last time-out read becomes the default for every dialog made later, even though none of
    // these queries was sent.
    EXPECT_EQ(CSensorHDQueryDlg::DefaultTimeout(), 45);
    EXPECT_EQ(CSensorHDQueryDlg(*box).TimeoutText(), "45");

    // A range whose end equals its start is refused, and this comes before the link check, as
    // there is still no link window. The day button refuses it too and leaves the pickers alone.
    dlg->SetRange(kBase, kBase);
    dlg->OnQuery();
    EXPECT_EQ(boxes.LastText(), "时间选择有误");
    dlg->OnCommand(CSensorHDQueryDlg::kIdDayBack);
    EXPECT_EQ(boxes.LastText(), "时间选择有误");
    EXPECT_EQ(dlg->PickerStart(), kBase);

    dlg->SetRange(kBase, kBase + 10);
    Disconnected();
    dlg->OnQuery();
    EXPECT_EQ(boxes.LastText(), "网络中断");
    // The missing point is reported although the link is down as well, so it is checked before the
    // connection.
    dlg->SetSensor(nullptr);
    dlg->OnQuery();
    EXPECT_EQ(boxes.LastText(), "参数异常!");
    // Three time-out cases, two range errors, the broken link and the missing point: one box each.
    EXPECT_EQ(boxes.Count(), 7u);
    for (const auto& asked : boxes.Asked())
        EXPECT_EQ(asked.caption, "提示");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(HistoryDlgTest, ShiftButtonsMoveBothPickers)
{
    MakeDlg();
    dlg->SetRange(kBase, kBase + 100);
    dlg->OnCommand(CSensorHDQueryDlg::kIdDayForward);
    EXPECT_EQ(dlg->PickerStart(), kBase + 86400);
    EXPECT_EQ(dlg->PickerEnd(), kBase + 86500);
    dlg->OnCommand(CSensorHDQueryDlg::kIdMonthBack);
    // A month is a calendar step, not a fixed number of seconds, so the expected value comes from
    // ShiftMonths.
    EXPECT_EQ(dlg->PickerStart(), ShiftMonths(kBase + 86400, -1));
    testClock.Fake(kBase);
    // This button ignores the range shown and counts back from the current time: 4 hours are 14400
    // seconds. The clock is faked to make that exact.
    dlg->OnCommand(CSensorHDQueryDlg::kIdHour4);
    EXPECT_EQ(dlg->PickerStart(), kBase - 14400);
    EXPECT_EQ(dlg->PickerEnd(), kBase);
    dlg->OnCommand(CSensorHDQueryDlg::kIdYesterday);
    EXPECT_EQ(dlg->PickerEnd(), LocalDayStart(kBase));
}

TEST_F(HistoryDlgTest, CountdownReenablesTheControlsWhileAQueryStaysPending)
{
    Connect();
    AppHdsFlags(App()) = 1;
    // A thread that never runs: the query is taken but its answer never comes.
    SetHistoryQueryThreadGetter([this] { return &thread; });
    MakeDlg();
    dlg->SetTimeoutText("30");
    dlg->OnQuery();
    ASSERT_TRUE(dlg->IsPending());
    // The countdown starts 5 above the time-out of 30. After 34 ticks 1 second is left, and the
    // 35th tick clears the text and frees the controls.
    for (int i = 0; i < 34; ++i)
        dlg->OnTimer(CSensorHDQueryDlg::kCountdownTimer);
    EXPECT_EQ(dlg->StatusText(), "请求任务1:正在执行...(1s)");
    EXPECT_FALSE(dlg->QueryControlsEnabled());
    dlg->OnTimer(CSensorHDQueryDlg::kCountdownTimer);
    EXPECT_EQ(dlg->StatusText(), "");
    EXPECT_TRUE(dlg->QueryControlsEnabled());
    // The countdown frees only the controls. The query still owes its answer, so the next press is
    // refused and no second wait begins.
    EXPECT_TRUE(dlg->IsPending());
    dlg->OnQuery();
    EXPECT_EQ(dlg->StatusText(), "正在等待查询结果...");
    EXPECT_EQ(waits, (std::vector<bool>{true}));

    // Without a query thread nothing is pending, and the countdown still runs.
    SetHistoryQueryThreadGetter({});
    CSensorHDQueryDlg other(*box);
    other.SetSensor(point.get());
    // This new dialog took over the time-out of 30 kept by the earlier query, which is why its
    // countdown also starts at 35.
    other.OnQuery();
    EXPECT_FALSE(other.IsPending());
    EXPECT_EQ(other.Countdown(), 35);
}

} // namespace
