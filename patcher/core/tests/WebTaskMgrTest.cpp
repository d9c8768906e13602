// The package downloader end to end: packages from Python's http.server, bad answers from
// a canned server; the reports each case gives and what is left in the cache.
#include "patcher/core/WebTaskMgr.h"
#include "testpeers/CannedHttpServer.h"
#include "testpeers/FakeStore.h"
#include "testpeers/PackageHttpServer.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

using namespace qvpatcher;
namespace fs = std::filesystem;

namespace {

// Collects the manager's reports so that a test can inspect them. PostProgress appends while the
// test is still polling, hence the lock on each access.
class Reports : public IWebReportSink {
public:
    void PostProgress(TWebCommLog report) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.push_back(std::move(report));
    }
    // Returns a copy taken under the lock. HasDone and Done loop over that copy without holding
    // m_lock; since std::mutex is not recursive, taking it there as well would deadlock inside
    // All().
    std::vector<TWebCommLog> All() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_reports;
    }
    bool HasDone() const
    {
        for (const auto& r : All())
            if (r.kind == WEBLOG_DONE)
                return true;
        return false;
    }
    // Needed between rounds of one test: a DONE report left from the round before would end the
    // next wait at once and be returned by Done().
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.clear();
    }
    // Gives the first DONE report, or a default-made one when there is none, so wait for HasDone()
    // before trusting its fields.
    TWebCommLog Done() const
    {
        for (const auto& r : All())
            if (r.kind == WEBLOG_DONE)
                return r;
        return {};
    }

private:
    // Mutable because the const readers lock it too.
    mutable std::mutex m_lock;
    std::vector<TWebCommLog> m_reports;
};

// Gives each test its own temporary tree with a cache folder and a served folder. mgr is declared
// last and so destroyed first, while the reports and folders it was built with still exist.
class WebTaskMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folders.appDir = temp.path() / "app";
        folders.cacheDir = folders.appDir / "QVStoreCache" / "ClientModules";
        fs::create_directories(folders.cacheDir);
        fs::create_directories(temp.path() / "www" / "qvmodulesv10");
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test with the manager still running. A test may also have
        // stopped it already, so Stop() has to stand a second call.
        if (mgr)
            mgr->Stop();
    }

    // Publishes a package under the module's name on the package server.
    CQVModule Publish(const std::string& name, const std::string& package)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a server can be asked for it.
        std::ofstream(temp.path() / "www" / "qvmodulesv10" / ("1_" + name + ".bin"), std::ios::binary) << package;
        CQVModule m(1, name);
        m.m_strPVer = "1.0.0.2";
        // Length and check are computed from the package passed in. A server that answers with
        // other bytes therefore disagrees with the module, which the failure cases rely on.
        m.m_nPFLen = static_cast<std::int32_t>(package.size());
        m.m_strPCheck = qvpeers::PackageCheck(package);
        return m;
    }

    // Runs one download to its end. An ASSERT that fails in here returns from Run alone, so the
    // calling test goes on to its own checks.
    void Run(const std::string& base, const CQVModule& m)
    {
        mgr = std::make_unique<CWebTaskMgr>(folders, base, reports);
        ASSERT_TRUE(mgr->Start());
        ASSERT_EQ(0, mgr->QueueDownload(m));
        ASSERT_TRUE(qvtest::WaitFor([&] { return reports.HasDone(); }, std::chrono::seconds(30)));
        // A posted outcome does not yet show that the queue has let go of the task, so the empty
        // queue is awaited separately.
        ASSERT_TRUE(qvtest::WaitFor([&] { return mgr->IsEmpty(); }));
    }

    fs::path CacheFile(const std::string& name) const { return folders.cacheDir / ("1_" + name + ".bin"); }

    qvtest::TempDir temp;
    PatcherFolders folders;
    Reports reports;
    std::unique_ptr<CWebTaskMgr> mgr;
};

TEST_F(WebTaskMgrTest, AGoodPackageIsReportedWithItsValues)
{
    qvpeers::CPackageHttpServer http;
    ASSERT_TRUE(http.Start(temp.path() / "www"));
    const std::string package = qvpeers::BuildModulePackage("1.0.0.2", {{1, "", "a.bin", std::string(200000, 'a')}});
    const CQVModule m = Publish("Console", package);
    Run(http.BaseUrl("/qvmodulesv10/"), m);

    const auto all = reports.All();
    // The least a good download gives: the waiting status, one block, "100.00" and the outcome. It
    // also keeps the indexing from the end below in range.
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(WEBLOG_STATUS, all[0].kind);
    EXPECT_EQ("等待下载", all[0].text);
    // One report per 64 KiB read, then "100.00", then the outcome.
    int progress = 0;
    for (const auto& r : all)
        progress += r.kind == WEBLOG_PROGRESS;
    // The block count is rounded up and the final "100.00" added. With 65536-byte blocks a package
    // of 70000 bytes gives (70000 + 65535) / 65536 = 2 reads, so 3 progress reports.
    EXPECT_EQ(static_cast<int>((package.size() + kDownloadBlock - 1) / kDownloadBlock) + 1, progress);
    EXPECT_EQ("100.00", all[all.size() - 2].text);
    const TWebCommLog done = all.back();
    EXPECT_EQ(WEBLOG_DONE, done.kind);
    EXPECT_EQ(0, done.result);
    EXPECT_EQ("下载完成", done.text);
    EXPECT_EQ("1.0.0.2", done.version);
    EXPECT_EQ(m.m_strPCheck, done.check);
    EXPECT_EQ(m.m_nPFLen, done.length);
    // The report points at the very object that was queued, not at a copy.
    EXPECT_EQ(&m, done.module);
    EXPECT_EQ(package.size(), fs::file_size(CacheFile("Console")));
}

TEST_F(WebTaskMgrTest, BadAnswersEndTheTaskWithTheirCodes)
{
    qvpeers::CPackageHttpServer http;
    ASSERT_TRUE(http.Start(temp.path() / "www"));
    // Never published, so the file server has nothing under this name and answers 404.
    CQVModule missing(1, "Missing");
    missing.m_strPVer = "1";
    missing.m_nPFLen = 100;
    missing.m_strPCheck = "AA";
    Run(http.BaseUrl("/qvmodulesv10/"), missing);
    EXPECT_EQ(-2, reports.Done().result);
    EXPECT_EQ("请求响应错误! Err=404", reports.Done().text);
    EXPECT_FALSE(fs::exists(CacheFile("Missing")));
}

TEST_F(WebTaskMgrTest, CannedAnswers)
{
    const std::string package = qvpeers::BuildModulePackage("1.0.0.2", {{1, "", "x", "content"}});
    // Well formed but built for another version, so it can fail only by differing from what was
    // published.
    std::string otherTrailer = qvpeers::BuildModulePackage("1.0.0.3", {{1, "", "x", "content"}});
    struct Case {
        const char* what;
        std::string body;
        bool omitLength;
        int result;
        const char* text;
    };
    // Each row is one reply to a request for the same published package. The first sends the right
    // bytes, leaving the missing length as the sole reason to fail; the last changes one byte and
    // keeps the size, so a length comparison alone would not catch it.
    const Case cases[] = {
        {"no Content-Length", package, true, -100, "文件长度获取错误! Err=0"},
        {"40 bytes", std::string(40, 'x'), false, -5, "打开文件,验证数据失败! Err=-5"},
        {"Content-Length 0", "", false, -5, "打开文件,验证数据失败! Err=-5"},
        {"a whole package, not the published one", otherTrailer, false, -9, "打开文件,验证数据失败! Err=-9"},
        {"a damaged trailer", package.substr(0, package.size() - 1) + "x", false, -9, "打开文件,验证数据失败! Err=-9"},
    };
    for (const auto& c : cases) {
        qvpeers::CCannedHttpServer canned;
        ASSERT_TRUE(canned.Start());
        canned.SetReply(200, c.body);
        canned.SetOmitContentLength(c.omitLength);
        CQVModule m = Publish("Canned", package);
        reports.Clear();
        Run("http://127.0.0.1:" + std::to_string(canned.Port()) + "/qvmodulesv10/", m);
        // The server and the module live for one round, so the manager has to be gone before they
        // are.
        mgr->Stop();
        mgr.reset();
        EXPECT_EQ(c.result, reports.Done().result) << c.what;
        EXPECT_EQ(c.text, reports.Done().text) << c.what;
        EXPECT_FALSE(fs::exists(CacheFile("Canned"))) << c.what;
    }
}

TEST_F(WebTaskMgrTest, ACachedPackageIsReplacedOnlyByAWholeCheckedOne)
{
    // An install left unfinished may still need the package in the cache.
    const std::string cached = qvpeers::BuildModulePackage("1.0.0.1", {{1, "", "x", "old"}});
    std::string noise(200000, '\0');
    // A fixed seed gives the same bytes on every run, and unsigned arithmetic wraps without
    // undefined behaviour. The top byte is taken because the low bits of such a generator repeat
    // quickly and would pack; the first one is (1103515245 + 12345) >> 24 = 65.
    std::uint32_t seed = 1;
    for (char& c : noise)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24); // does not pack
    // The noise keeps the package well above 70000 bytes, so that the cut below really shortens
    // it.
    const std::string package = qvpeers::BuildModulePackage("1.0.0.2", {{1, "", "x", noise}});
    qvtest::WriteFileBytes(CacheFile("Kept"), cached);
    // Cut short (after a block was written), damaged, whole.
    const std::string bodies[] = {package.substr(0, 70000), package.substr(0, package.size() - 1) + "x", package};
    for (const auto& body : bodies) {
        qvpeers::CCannedHttpServer canned;
        ASSERT_TRUE(canned.Start());
        canned.SetReply(200, body);
        CQVModule m = Publish("Kept", package);
        reports.Clear();
        Run("http://127.0.0.1:" + std::to_string(canned.Port()) + "/qvmodulesv10/", m);
        mgr->Stop();
        mgr.reset();
        const bool whole = body == package;
        EXPECT_EQ(whole ? 0 : -9, reports.Done().result) << body.size();
        // Compared inside EXPECT_TRUE, so a mismatch does not print both packages.
        EXPECT_TRUE(qvtest::ReadFileBytes(CacheFile("Kept")) == (whole ? package : cached)) << body.size();
        // Checked after each round: neither a failed nor a finished download may leave its
        // temporary file behind.
        for (const auto& entry : fs::directory_iterator(folders.cacheDir))
            EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
    }
}

TEST_F(WebTaskMgrTest, ReadingStopsAtThePublishedSize)
{
    const std::string package = qvpeers::BuildModulePackage("1.0.0.2", {{1, "", "x", std::string(100000, 'x')}});
    qvpeers::CCannedHttpServer canned;
    ASSERT_TRUE(canned.Start());
    // The reply runs 300000 bytes past the published length. Had those bytes been taken in, the
    // check or the file size below would not match.
    canned.SetReply(200, package + std::string(300000, 'z'));
    const CQVModule m = Publish("Long", package);
    Run("http://127.0.0.1:" + std::to_string(canned.Port()) + "/base/", m);
    EXPECT_EQ(0, reports.Done().result) << reports.Done().text;
    EXPECT_EQ(package.size(), fs::file_size(CacheFile("Long")));
}

TEST_F(WebTaskMgrTest, TheRequestAndTheQueue)
{
    qvpeers::CCannedHttpServer canned;
    ASSERT_TRUE(canned.Start());
    canned.SetReply(404, "");
    mgr = std::make_unique<CWebTaskMgr>(folders, "http://127.0.0.1:" + std::to_string(canned.Port()) + "/m/", reports);
    // Queued before Start(), so the task is sure to be still waiting when the second request
    // comes.
    CQVModule m(1, "数据 a");
    // A second request for a waiting module is refused without a second "等待下载".
    EXPECT_EQ(0, mgr->QueueDownload(m));
    // Another object with the same id and name: a duplicate is recognised by its values, not by
    // its address.
    CQVModule same(1, m.m_strName);
    EXPECT_EQ(1, mgr->QueueDownload(same));
    EXPECT_EQ(1u, reports.All().size());
    EXPECT_FALSE(mgr->IsEmpty());
    ASSERT_TRUE(mgr->Start());
    ASSERT_TRUE(qvtest::WaitFor([&] { return reports.HasDone() && mgr->IsEmpty(); }));
    // The name is percent-encoded (GBK bytes), the session's own headers go along.
    EXPECT_EQ("GET /m/1_%CA%FD%BE%DD%20a.bin HTTP/1.1", canned.LastRequestLine());
    const std::string head = canned.LastRequestHead();
    EXPECT_NE(std::string::npos, head.find("User-Agent: Ruvek_CorvletV210_Download_Module\r\n")) << head;
    EXPECT_NE(std::string::npos, head.find("Pragma: no-cache\r\n")) << head;
    // The 404 ended the first task, and a failed download must not block a new request for the
    // same module.
    EXPECT_EQ(0, mgr->QueueDownload(m)) << "once ended, the module can be queued again";
}

// The name service holds the store's name: the stop lets the lookup run out on its own.
TEST_F(WebTaskMgrTest, AStopWhileTheStoresNameIsLookedUpWaitsForNothing)
{
    qvtest::CHeldNames names({{"store.plant", "127.0.0.1"}}, true);
    mgr = std::make_unique<CWebTaskMgr>(folders, "http://store.plant:1/m/", reports);
    ASSERT_TRUE(mgr->Start());
    ASSERT_EQ(0, mgr->QueueDownload(CQVModule(1, "Held")));
    // Without this wait the stop could come before the lookup had begun, and the test would prove
    // nothing.
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    mgr->Stop();
    // The lookup is still waiting after Stop() has returned, so the stop did not sit it out.
    EXPECT_EQ(names.Waiting(), 1);
}

TEST_F(WebTaskMgrTest, NoServerMeansNoConnection)
{
    // A port with no listener, so the connection itself fails.
    const int port = qvpeers::FreeLoopbackPort();
    CQVModule m(1, "Gone");
    Run("http://127.0.0.1:" + std::to_string(port) + "/m/", m);
    // The same code as for a 404 answer; the two are told apart by their texts.
    EXPECT_EQ(-2, reports.Done().result);
    // rfind with position 0 can match at the very start alone, so this is a prefix test. The error
    // number after it is left open.
    EXPECT_EQ(0u, reports.Done().text.rfind("建立请求连接失败! Err=", 0));
}

} // namespace
