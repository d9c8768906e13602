#pragma once
// The history query dialog's tests: a gateway and point, the query thread on a client of a
// chosen server, a link to the fake platform (DiagPagesTest), and builders of reply rows.
#include "console/devicewnd/SensorHDQueryDlg.h"

#include "DiagPagesFixture.h"
#include "common/sys/FakeClock.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxFormDbSensor.h"
#include "console/devicewnd/HistoryQueryHost.h"
#include "console/devicewnd/HistoryRowsModel.h"
#include "console/devicewnd/KVCurveCtrl.h"
#include "console/model/QuickTimeRange.h"
#include "console/model/XSensor.h"
#include "console/platform/RMDispatcherLogon.h"
#include "console/platform/ZTDbClient.h"
#include "console/platform/ZTLibThread.h"
#include "testpeers/InfluxFixture.h"

#include <QImage>
#include <QTableView>

#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace historytest {

using namespace diagtest;
using qvpeers::CInfluxFixture;

constexpr std::int64_t kBase = 1700000000; // 2023-11-14T22:13:20Z

inline TZTQueryRow Row(std::int32_t time, std::uint16_t ms, std::uint16_t kind, double value, std::uint16_t quality = 0)
{
    TZTQueryRow r;
    r.time = time;
    r.milliseconds = ms;
    r.kind = kind;
    r.quality = quality;
    if (kind == ZTROW_KIND_DOUBLE)
        r.value.dbl = value;
    else
        r.value.i64 = static_cast<std::int64_t>(value);
    return r;
}

// The part of a history reply after its echo: one series with a result and rows.
inline void WriteSeries(CBinArchive& ar, std::int32_t result, const std::vector<TZTQueryRow>& rows)
{
    ar.WriteInt32(1);
    ar.WriteInt32(0);
    ar.WriteString("");
    ar.WriteInt32(result);
    ar.WriteInt32(0);
    ar.WriteInt32(0);
    ar.WriteString("");
    ar.WriteInt32(static_cast<std::int32_t>(rows.size()));
    for (const TZTQueryRow& r : rows) {
        ar.WriteInt32(r.time);
        ar.WriteUInt16(r.milliseconds);
        ar.WriteUInt16(0);
        ar.WriteUInt16(r.kind);
        ar.WriteUInt16(r.quality);
        ar.WriteInt64(r.value.i64);
    }
}

// A whole KMSG_HISTORY_QUERY reply as the gateway sends it.
inline std::string ReplyData(const std::string& point, std::int32_t result, const std::vector<TZTQueryRow>& rows)
{
    return Bytes([&](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteString(point);
        for (int i = 0; i < 3; ++i)
            ar.WriteString("");
        WriteSeries(ar, result, rows);
    });
}

inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A loopback port on which nothing listens: bound, never listening, so connects are refused.
class CDeadPort {
public:
    CDeadPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~CDeadPort() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

#define SKIP_WITHOUT_INFLUXD()                                                                     \
    if (!CInfluxFixture::Available())                                                              \
    GTEST_SKIP() << CInfluxFixture::kInfluxdPath << " is not installed (Debian package influxdb)"

class HistoryDlgTest : public DiagPagesTest {
protected:
    void SetUp() override
    {
        DiagPagesTest::SetUp();
        box->m_strName = "GW01";
        point = std::make_unique<CXSensor>(box);
        point->m_strName = "Temp";
        point->m_strDesc = "温度";
        SetHistoryWaitShower([this](bool show) { waits.push_back(show); });
        CSensorHDQueryDlg::DefaultTimeout() = 30;
    }
    void TearDown() override
    {
        dlg.reset();
        SetHistoryQueryThreadGetter({});
        SetHistoryWaitShower({});
        if (threadStarted) {
            EXPECT_TRUE(thread.Stop(30000));
        }
        AppHdsFlags(App()) = 0;
        App().m_nTsdbFlag = 0;
        point.reset();
        DiagPagesTest::TearDown();
    }

    // The database path: the query thread on a client of that server and database.
    void UseDatabase(const std::string& host, int port, const std::string& db)
    {
        client.SetServer(host, port, db);
        thread.SetClient(&client);
        ASSERT_TRUE(thread.Start());
        threadStarted = true;
        SetHistoryQueryThreadGetter([this] { return &thread; });
        AppHdsFlags(App()) = 1;
    }
    CSensorHDQueryDlg& MakeDlg()
    {
        dlg = std::make_unique<CSensorHDQueryDlg>(*box);
        dlg->SetSensor(point.get());
        dlg->SetRange(kBase - 60, kBase + 60);
        return *dlg;
    }
    // Runs one database query and waits for its task.
    void QueryAndWait()
    {
        dlg->OnQuery();
        ASSERT_TRUE(dlg->IsPending());
        ASSERT_TRUE(qvtest::WaitFor([&] { return !dlg->IsPending(); }, std::chrono::seconds(40)));
    }
    // Hands the dialog a reply's rows as the point list page does.
    void Feed(std::int32_t result, const std::vector<TZTQueryRow>& rows)
    {
        const std::string data = Bytes([&](CBinArchive& ar) { WriteSeries(ar, result, rows); });
        CBinArchive ar(CBinArchive::kLoad, data.data(), static_cast<int>(data.size()));
        dlg->ReadHistoryReply(ar);
    }
    const CKVCurve& Curve() const { return *dlg->Chart()->GetCurve(0); }

    std::unique_ptr<CXSensor> point;
    CZTDbClient client;
    CZTLibThread thread;
    bool threadStarted = false;
    std::unique_ptr<CSensorHDQueryDlg> dlg;
    std::vector<bool> waits;
    qvtest::TempDir dir;
};

} // namespace historytest
