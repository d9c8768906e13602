// The history query dialog against a real influxd through the query thread: rows in the
// table and chart, the exports, and queries that fail.
#include "HistoryDlgFixture.h"

namespace {

using namespace historytest;

// Both value fields are filled from v, the integer one cut toward zero, and kind decides which one
// shows: 2 comes back as a FLOAT64 row, 1 as an INT32 row. A quality other than "0" marks a bad
// row.
CInfluxFixture::Point Value(int kind, double v, std::int64_t ms, const char* aq = "0")
{
    CInfluxFixture::Point p;
    p.measurement = "gw01";
    p.tag = "temp";
    p.kind = kind;
    p.quality = aq;
    p.doubleValue = v;
    p.intValue = static_cast<std::int64_t>(v);
    // kBase is in seconds and ms is an offset from it; the sum goes to nanoseconds. An offset of
    // 1500 therefore reads back as kBase + 1 with 500 milliseconds.
    p.timeNs = (kBase * 1000 + ms) * 1000000;
    return p;
}

TEST_F(HistoryDlgTest, DatabaseRowsReachTableChartAndExports)
{
    SKIP_WITHOUT_INFLUXD();
    CInfluxFixture influx;
    ASSERT_TRUE(influx.Start()) << influx.LastError();
    ASSERT_TRUE(influx.CreateDatabase("hist"));
    ASSERT_TRUE(influx.WritePoints("hist", {Value(2, 21.5, 1500), Value(1, -7, 2050, "1"), Value(1, 42, 3123),
                                            Value(2, 3, 4000),
                                            Value(2, 99, 3600 * 1000)})) // outside the range
        << influx.LastError();
    Connect();
    UseDatabase(influx.Host(), influx.HttpPort(), "hist");
    MakeDlg();
    dlg->show();

    dlg->OnQuery();
    EXPECT_EQ(dlg->StatusText(), "请求任务1:正在执行...");
    EXPECT_EQ(dlg->Countdown(), 35);
    EXPECT_FALSE(dlg->QueryControlsEnabled());
    dlg->OnQuery(); // a second press while the first runs
    EXPECT_EQ(dlg->StatusText(), "正在等待查询结果...");
    ASSERT_TRUE(qvtest::WaitFor([&] { return !dlg->IsPending(); }, std::chrono::seconds(40)));

    EXPECT_EQ(dlg->Result().result, 0);
    // Four of the five points remain, since the last lies a full hour after kBase. The bad row
    // counts here: the quality filter works on the chart, not on the result.
    ASSERT_EQ(dlg->Result().rows.size(), 4u);
    EXPECT_EQ(dlg->StatusText(), "");
    EXPECT_TRUE(dlg->QueryControlsEnabled());
    EXPECT_EQ(dlg->Countdown(), 0);
    // One true when the query starts and one false when its answer is in. The refused second press
    // adds nothing, so the pair stays balanced.
    EXPECT_EQ(waits, (std::vector<bool>{true, false}));
    // Chart view first, the bad row left out.
    EXPECT_EQ(Curve().m_values, (std::vector<double>{21.5, 42, 3}));
    // Chart times are seconds with a fraction. Index 1 is the point at 3123 ms because the bad row
    // at 2050 ms was skipped.
    EXPECT_DOUBLE_EQ(Curve().m_times[1], kBase + 3.123);
    EXPECT_NE(dlg->ChartStamp(), 0);
    EXPECT_TRUE(dlg->Chart()->Readout());

    dlg->OnCommand(CSensorHDQueryDlg::kIdTable);
    const auto& model = dlg->TableModel();
    ASSERT_EQ(model.rowCount(), 4);
    // The first argument is the row number to print, counted from 1, while Rows() counts from 0.
    EXPECT_EQ(CHistoryRowsModel::RowCells(2, model.Rows()[1]),
              (CHistoryRowsModel::Cells{"2", qvtext::TimeToTextMs(kBase + 2, 50), "INT32", "-7", "1"}));
    // Only a bad row is coloured, and its number column stays plain: row 1 has a background in
    // column 1 but not in column 0.
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::BackgroundRole).isValid());
    EXPECT_TRUE(model.data(model.index(1, 1), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::BackgroundRole).isValid());

    std::string filter;
    dlg->SetPathChooser([&](const std::string& f) {
        filter = f;
        // The path has no extension here; the export adds ".csv" itself, as the file read below
        // shows.
        return dir.path() / "hist";
    });
    dlg->OnCommand(CSensorHDQueryDlg::kCmdExportCsv);
    EXPECT_EQ(filter, "数据文件(*.csv)|*.csv|");
    const std::string csv = ReadFile(dir.path() / "hist.csv");
    // The header line carries the serial number, gateway and point. Rows end in CRLF, floats get
    // five decimals and integers none, and the bad row is exported with its quality.
    const std::string expected = std::string(";") + kSn + ",GW01,,Temp,温度\r\n" + "1," +
                                 qvtext::TimeToTextMs(kBase + 1, 500) + ",FLOAT64,21.50000,0\r\n" + "2," +
                                 qvtext::TimeToTextMs(kBase + 2, 50) + ",INT32,-7,1\r\n" + "3," +
                                 qvtext::TimeToTextMs(kBase + 3, 123) + ",INT32,42,0\r\n" + "4," +
                                 qvtext::TimeToTextMs(kBase + 4, 0) + ",FLOAT64,3.00000,0\r\n";
    EXPECT_EQ(csv, expected);

    dlg->OnCommand(CSensorHDQueryDlg::kIdChart);
    dlg->SetPathChooser([&](const std::string& f) {
        filter = f;
        // An extension already there is recognised in upper case too, so no second ".bmp" is
        // added.
        return dir.path() / "chart.BMP";
    });
    dlg->OnCommand(CSensorHDQueryDlg::kCmdExportBmp);
    EXPECT_EQ(filter, "位图文件(*.bmp)|*.bmp|");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "chart.BMP.bmp"));
    EXPECT_EQ(ReadFile(dir.path() / "chart.BMP").substr(0, 2), "BM");
    QImage bmp;
    ASSERT_TRUE(bmp.load(QString::fromStdString((dir.path() / "chart.BMP").string()), "BMP"));
    EXPECT_EQ(bmp.size(), dlg->Chart()->size());
    EXPECT_EQ(bmp.pixelColor(2, 2), QColor(255, 255, 255));
}

TEST_F(HistoryDlgTest, AQueryOnAMissingDatabaseShowsItsError)
{
    SKIP_WITHOUT_INFLUXD();
    CInfluxFixture influx;
    ASSERT_TRUE(influx.Start()) << influx.LastError();
    Connect();
    UseDatabase(influx.Host(), influx.HttpPort(), "nosuch");
    MakeDlg();
    // The server runs but the database was never created. These rows give the failure something to
    // replace: an error must not leave an earlier result standing.
    Feed(0, {Row(kBase, 0, 2, 1), Row(kBase + 1, 0, 2, 2)}); // older rows on show
    QueryAndWait();
    EXPECT_EQ(dlg->Result().result, ZTDB_BAD_ANSWER);
    EXPECT_EQ(dlg->StatusText(), "数据检索失败! Err.-10");
    EXPECT_TRUE(dlg->Result().rows.empty());
    EXPECT_EQ(Curve().Count(), 0u);
}

TEST_F(HistoryDlgTest, AQueryToADownServerShowsItsError)
{
    CDeadPort dead;
    Connect();
    UseDatabase("127.0.0.1", dead.Port(), "hist");
    MakeDlg();
    QueryAndWait();
    EXPECT_EQ(dlg->Result().result, ZTDB_TRANSFER_FAILED);
    EXPECT_EQ(dlg->StatusText(), "数据检索失败! Err.-2");
    // A failed transfer ends the query just as an answer does: the controls come back and the wait
    // is closed with false.
    EXPECT_TRUE(dlg->QueryControlsEnabled());
    EXPECT_EQ(waits, (std::vector<bool>{true, false}));
}

} // namespace
