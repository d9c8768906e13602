// The history database client end to end: through the query thread against a real influxd,
// a stopped one, and a canned server that answers garbage or error statuses.
#include "console/model/ConsoleServices.h"
#include "console/platform/ZTDbClient.h"
#include "console/platform/ZTDbQuery.h"
#include "console/platform/ZTLibThread.h"
#include "testpeers/CannedHttpServer.h"
#include "testpeers/InfluxFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using qvpeers::CCannedHttpServer;
using qvpeers::CInfluxFixture;

// Records what the client tells the output pane and the wait indicator (from the worker).
class RecordingServices : public qvconsole::IConsoleServices {
public:
    // The arguments of one PostOutputLine call, kept in the order of the calls.
    struct Line {
        int tab;
        std::string module, text;
        bool show;
    };
    // Installs itself as the process-wide services and removes itself on destruction, so it has to
    // outlive the worker that reports through it.
    RecordingServices() { qvconsole::InstallServices(this); }
    ~RecordingServices() override { qvconsole::InstallServices(nullptr); }

    void PostOutputLine(int tab, const std::string& module, const std::string& line, bool show) override
    {
        // The worker appends while the test reads, so both lists are touched only under this lock.
        std::lock_guard<std::mutex> g(m_lock);
        m_output.push_back({tab, module, line, show});
    }
    void PostWaitStatus(const std::string& text) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_wait.push_back(text);
    }
    // Returns a copy, which the test can examine without the lock while the worker goes on
    // appending. Lines pile up over all queries of a test.
    std::vector<Line> Output()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_output;
    }
    std::vector<std::string> Wait()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_wait;
    }

private:
    std::mutex m_lock;
    std::vector<Line> m_output;
    std::vector<std::string> m_wait;
};

// The dialog's side: a result queue whose window counts WM_ZTDB_DONE.
class ResultWindow : public qvsys::CMsgTarget {
public:
    // The base class is constructed before the members, so the target id is already valid when the
    // queue takes it.
    ResultWindow() : queue(std::make_shared<CZTLibTaskMgr>(TargetId())) {}
    void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM) override
    {
        if (code == WM_ZTDB_DONE)
            ++done;
    }
    int done = 0;
    std::shared_ptr<CZTLibTaskMgr> queue;
};

// Runs each test with its own client and worker thread. Tests point the client at a server, call
// Run, then check the returned task and what the services recorded.
class ZTDbClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client is set before the thread starts, so the worker has it from the first query
        // on.
        thread.SetClient(&client);
        ASSERT_TRUE(thread.Start());
    }
    // The worker has to end before the members it uses are destroyed, and a stop that does not
    // succeed fails the test.
    void TearDown() override { EXPECT_TRUE(thread.Stop(30000)); }

    // Posts one query and waits for its task to come back.
    std::unique_ptr<TZTQueryTask> Run(const std::string& form, int timeoutSec = 10)
    {
        // Taken before posting, so a query that finishes at once is still noticed.
        const int before = window.done;
        TZTQueryTask* posted = thread.PostQuery(++queryId, form, timeoutSec, window.queue);
        EXPECT_NE(posted, nullptr);
        // The wait is longer than the default query timeout of 10, so a slow query can come back
        // with its own error instead of failing here.
        EXPECT_TRUE(qvtest::WaitFor([&] { return window.done > before; }, std::chrono::seconds(40)));
        std::unique_ptr<TZTQueryTask> task = window.queue->PopTask();
        // Ownership returns with the popped task; the raw pointer serves only for comparison.
        // After a failed wait the task can be null, which is why callers assert on it.
        EXPECT_EQ(task.get(), posted);
        if (task) {
            EXPECT_EQ(task->queryId, queryId);
        }
        return task;
    }

    // Members are destroyed in reverse order, so the services go last, after the thread and the
    // client that report to them.
    RecordingServices services;
    CZTDbClient client;
    CZTLibThread thread;
    ResultWindow window;
    // Raised for each Run, so a task left over from an earlier query would show a different
    // number.
    int queryId = 0;
};

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself; in a
// helper it would leave the test running.
#define SKIP_WITHOUT_INFLUXD()                                                                     \
    if (!CInfluxFixture::Available())                                                              \
    GTEST_SKIP() << CInfluxFixture::kInfluxdPath << " is not installed (Debian package influxdb)"

// Fills the double, integer and text values alike, so one helper serves all three kinds used here:
// 1 integer, 2 float, 3 text.
CInfluxFixture::Point Value(const std::string& tag, int kind, double v, std::int64_t ns, const char* aq = "0")
{
    CInfluxFixture::Point p;
    p.measurement = "gw01";
    p.tag = tag;
    p.kind = kind;
    p.quality = aq;
    p.doubleValue = v;
    p.intValue = static_cast<std::int64_t>(v);
    p.textValue = "text";
    p.timeNs = ns;
    return p;
}

constexpr std::int64_t kBaseNs = 1700000000LL * 1000000000LL; // 2023-11-14T22:13:20Z

TEST_F(ZTDbClientTest, QueryReturnsTheWrittenRows)
{
    SKIP_WITHOUT_INFLUXD();
    CInfluxFixture influx;
    ASSERT_TRUE(influx.Start()) << influx.LastError();
    ASSERT_TRUE(influx.CreateDatabase("hist"));
    ASSERT_TRUE(influx.WritePoints("hist", {
        Value("temp", 2, 21.5, kBaseNs + 500000000),          // .5Z -> 500 ms
        Value("temp", 1, -7, kBaseNs + 1050000000, "1"),      // .05Z -> 50 ms, bad quality
        Value("temp", 1, 42, kBaseNs + 2123000000),           // .123Z
        Value("temp", 2, 3, kBaseNs + 3000000000),            // no fraction; whole float
        Value("temp", 3, 0, kBaseNs + 4000000000),            // text: not shown
        Value("other", 2, 99, kBaseNs + 1000000000),          // another point
    })) << influx.LastError();

    client.SetServer(influx.Host(), influx.HttpPort(), "hist");
    // The day asked for holds all the points, the last being 4 s after the base time. Of the six
    // written, the text one and the one with another tag must be missing.
    const auto task = Run(qvconsole::MakeHistoryQueryForm("gw01", "temp", "2023-11-14 00:00:00",
                                                          "2023-11-15 00:00:00"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->result, ZTDB_OK);
    ASSERT_EQ(task->rows.size(), 4u);
    // The time is split into whole seconds and milliseconds: 1050000000 ns past the base gives
    // 1700000001 and 50. The float 3 keeps kind 2 although it has no fraction.
    struct Expect {
        std::int32_t time;
        std::uint16_t ms, kind, quality;
        double value;
    } expected[] = {
        {1700000000, 500, 2, 0, 21.5}, {1700000001, 50, 1, 1, -7}, {1700000002, 123, 1, 0, 42}, {1700000003, 0, 2, 0, 3},
    };
    for (size_t i = 0; i < 4; ++i) {
        const TZTQueryRow& r = task->rows[i];
        EXPECT_EQ(r.time, expected[i].time) << i;
        EXPECT_EQ(r.milliseconds, expected[i].ms) << i;
        EXPECT_EQ(r.kind, expected[i].kind) << i;
        EXPECT_EQ(r.quality, expected[i].quality) << i;
        // The kind decides which member of the value holds the number: i64 for 1, otherwise dbl.
        EXPECT_DOUBLE_EQ(r.kind == 1 ? static_cast<double>(r.value.i64) : r.value.dbl, expected[i].value) << i;
    }

    const auto out = services.Output();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].tab, 0);
    EXPECT_FALSE(out[0].show);
    EXPECT_EQ(out[0].module, "ZTDb");
    EXPECT_EQ(out[0].text, "初始化成功! URL=http://127.0.0.1:" + std::to_string(influx.HttpPort()));
    // Compared before the second query below, which would add its own texts to the list.
    EXPECT_EQ(services.Wait(), (std::vector<std::string>{"指令已经发出...", "服务器响应!"}));

    // A tag with quotes stays one string: no rows, and no statement error either.
    const auto quoted = Run(qvconsole::MakeHistoryQueryForm("gw01", "temp' OR 'a'='a", "2023-11-14 00:00:00",
                                                            "2023-11-15 00:00:00"));
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->result, ZTDB_BAD_ANSWER); // an empty result carries no series
    EXPECT_TRUE(quoted->rows.empty());
}

TEST_F(ZTDbClientTest, StoppedDatabaseIsATransferFailure)
{
    SKIP_WITHOUT_INFLUXD();
    CInfluxFixture influx;
    ASSERT_TRUE(influx.Start()) << influx.LastError();
    // Starting and stopping a real server yields a port where nothing listens any more; the number
    // is read while the server still runs.
    const int port = influx.HttpPort();
    influx.Stop();

    client.SetServer("127.0.0.1", port, "hist");
    const auto task = Run("q=SELECT%20*%20FROM%20gw01");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->result, ZTDB_TRANSFER_FAILED);
    EXPECT_TRUE(task->rows.empty());

    const std::string text = "数据检索失败! Err.7 Server:127.0.0.1"; // 7: could not connect
    const auto out = services.Output();
    // The set-up line comes first although nothing listens, so setting up does not depend on the
    // server answering.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].tab, 0);
    EXPECT_EQ(out[1].module, "ZTDb");
    EXPECT_EQ(out[1].text, text);
    EXPECT_TRUE(out[1].show); // the pane comes into view on its first tab
    EXPECT_EQ(services.Wait().back(), text);
}

TEST_F(ZTDbClientTest, GarbageAnswerCannotBeParsed)
{
    CCannedHttpServer server;
    ASSERT_TRUE(server.Start());
    // Status 200 lets the transfer succeed, leaving the parser as the only step that can fail.
    server.SetReply(200, "<html>not json</html>");
    client.SetServer("127.0.0.1", server.Port(), "hist");

    const auto task = Run("q=x");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->result, ZTDB_BAD_ANSWER);
    // A parse failure is told to the wait indicator alone and comes after the text for the
    // server's response.
    EXPECT_EQ(services.Wait(),
              (std::vector<std::string>{"指令已经发出...", "服务器响应!", "服务器响应数据解析失败! Err:-1"}));
    EXPECT_EQ(services.Output().size(), 1u); // the set-up line only
}

TEST_F(ZTDbClientTest, StatusOutsideTwoHundredsIsAnError)
{
    CCannedHttpServer server;
    ASSERT_TRUE(server.Start());
    client.SetServer("127.0.0.1", server.Port(), "hist");
    // One valid row, sent with the error statuses too. That they return no rows shows the status
    // is judged before the body is used.
    const std::string json = R"({"results":[{"series":[{"columns":["time","aa","at","ff"],)"
                             R"("values":[["2023-11-14T22:13:20Z","t","2",1]]}]}]})";
    // 299 and 300 sit on either side of the upper limit of success.
    struct Case {
        int status;
        std::string body;
        int result;
        size_t rows;
    } cases[] = {
        {200, json, ZTDB_OK, 1}, {299, json, ZTDB_OK, 1},
        {204, "", ZTDB_BAD_ANSWER, 0}, // success, then an empty answer to parse
        {300, json, ZTDB_HTTP_STATUS, 0}, {404, json, ZTDB_HTTP_STATUS, 0}, {500, json, ZTDB_HTTP_STATUS, 0},
    };
    for (const Case& c : cases) {
        server.SetReply(c.status, c.body);
        const auto task = Run("q=x");
        ASSERT_TRUE(task);
        EXPECT_EQ(task->result, c.result) << c.status;
        EXPECT_EQ(task->rows.size(), c.rows) << c.status;
        if (c.result == ZTDB_HTTP_STATUS) {
            const std::string text = "数据检索失败, 服务器响应错误码:" + std::to_string(c.status) + " Server:127.0.0.1";
            // The recorded lines accumulate over the loop, so the last one belongs to the query
            // just run.
            EXPECT_EQ(services.Output().back().text, text);
            EXPECT_TRUE(services.Output().back().show);
            EXPECT_EQ(services.Wait().back(), text);
        }
    }
}

TEST_F(ZTDbClientTest, DatabaseNameAndBodyAreSentIntact)
{
    CCannedHttpServer server;
    ASSERT_TRUE(server.Start());
    // Just enough of an answer to finish the query; its result is not checked, only what the
    // server received.
    server.SetReply(200, R"({"results":[{"series":[{"columns":[]}]}]})");
    // Unescaped, the & would start a second parameter x, and the # would cut off the rest as a
    // fragment. The space, &, = and # must arrive as %20, %26, %3D and %23.
    client.SetServer("127.0.0.1", server.Port(), "my db&x=1#");
    const std::string form = qvconsole::MakeHistoryQueryForm("gw", "p&q", "a", "b");
    ASSERT_TRUE(Run(form));
    EXPECT_EQ(server.LastRequestLine(), "POST /query?db=my%20db%26x%3D1%23 HTTP/1.1");
    // The body must equal the form as built, so the client may not encode it a second time.
    EXPECT_EQ(server.LastBody(), form);

    // A later logon naming another database reaches the next query.
    client.SetServer("127.0.0.1", server.Port(), "next");
    ASSERT_TRUE(Run(form));
    EXPECT_EQ(server.LastRequestLine(), "POST /query?db=next HTTP/1.1");
    EXPECT_EQ(services.Output().size(), 1u); // set up once
}

TEST_F(ZTDbClientTest, HostThatIsNotAHostIsNotSetUp)
{
    // Pasted into a URL, this host would turn the port and the client's own path into the value of
    // x. The query ends as not set up, without even a set-up line.
    client.SetServer("127.0.0.1/evil?x=", 80, "hist");
    const auto task = Run("q=x");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->result, ZTDB_NOT_SET_UP);
    EXPECT_TRUE(services.Output().empty());
}

TEST_F(ZTDbClientTest, OversizeAnswerIsCutOff)
{
    CCannedHttpServer server;
    ASSERT_TRUE(server.Start());
    // Well-formed JSON of about 100000 bytes against a limit of 4096, so only its size can make
    // the query fail.
    server.SetReply(200, R"({"results":[{"series":[{"columns":[],"pad":")" + std::string(100000, 'x') + "\"}]}]}");
    client.SetServer("127.0.0.1", server.Port(), "hist");
    client.SetMaxReplyBytes(4096);
    const auto task = Run("q=x");
    ASSERT_TRUE(task);
    // The cut ends the transfer itself, so the truncated text is not reported as a bad answer.
    EXPECT_EQ(task->result, ZTDB_TRANSFER_FAILED);
    EXPECT_EQ(services.Wait().back(), "数据检索失败! Err.23 Server:127.0.0.1"); // 23: write error
}

} // namespace
