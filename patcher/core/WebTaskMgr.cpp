/*
 * Moves packages from the download server into the cache folder on a worker thread. The UI thread
 * appends tasks to a queue; the worker takes the front one, streams it through curl into a
 * temporary file, verifies that file and renames it over the cached package. m_lock guards the
 * queue and the pointer to the running transfer, while an atomic flag carries the stop request
 * into the wait, the transfer loop and the write callback. Start must come before any download can
 * run, and Stop joins the worker before it releases curl's global state.
 */
#include "patcher/core/WebTaskMgr.h"

#include "common/text/TextCase.h"
#include "common/wire/Crypto.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace qvpatcher {

namespace fs = std::filesystem;

namespace {

// The format must consume exactly one int-sized argument; output beyond 127 characters is cut off.
std::string Format(const char* fmt, int value)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

// For example, 65536 of 262144 bytes gives "25.00".
std::string Percent(std::uint64_t received, std::int64_t total)
{
    // A Content-Length of 0 has no share to show.
    const double share = total > 0 ? static_cast<double>(received) / static_cast<double>(total) * 100.0 : 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.02f", share);
    return buf;
}

// One transfer as the curl callbacks see it.
struct Transfer {
    CWebTaskMgr* mgr = nullptr;
    const CWebTask* task = nullptr;
    CURL* curl = nullptr;
    const std::atomic<bool>* stop = nullptr;
    std::function<void(const std::string&)> progress;
    fs::path file;          // a temporary beside the cache file until the bytes are checked
    bool decided = false;   // status and length looked at, file created
    int result = 0;
    std::string message;
    // Opened by Decide and closed by Download. It stays -1 whenever result is negative.
    int fd = -1;
    std::int64_t contentLength = -1;
    // Bytes handed to Flush so far; those still waiting in block are not included.
    std::uint64_t received = 0;
    std::uint64_t limit = kPackageMaxSize; // bytes beyond it are not read
    std::vector<char> block;
    bool failed = false;    // a write failed: the loop ends
    int writeError = 0;

    // Runs once per transfer, on the first body bytes or from Download when the answer has no
    // body. Status and length are checked before the file is created, so a refused answer leaves
    // no temporary behind. An answer without a Content-Length is refused, while a length of 0
    // passes.
    bool Decide()
    {
        decided = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            message = Format("请求响应错误! Err=%d", static_cast<int>(status));
            return Fail(-2);
        }
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
            message = Format("文件长度获取错误! Err=%d", 0);
            return Fail(-100);
        }
        contentLength = length;
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            message = Format("缓存文件创建错误! Err=%08X", errno);
            return Fail(-4);
        }
        return true;
    }

    bool Fail(int code)
    {
        result = code;
        return false;
    }

    // One read of the loop: count, report, write.
    bool Flush()
    {
        if (block.empty())
            return true;
        // Counted before the write, so the reported share already includes the block about to be
        // written.
        received += block.size();
        progress(Percent(received, contentLength));
        std::size_t done = 0;
        while (done < block.size()) {
            const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that accepts nothing counts as a full disk; otherwise the loop would spin on
            // the same bytes.
            if (n <= 0) {
                writeError = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        block.clear();
        return true;
    }

    // Collects curl's pieces into blocks of kDownloadBlock bytes and flushes each full one.
    // Returning 0 for a non-empty piece makes curl end the transfer, which is how a refused
    // answer, a stop, the size limit and a failed write all get out.
    std::size_t Take(const char* data, std::size_t n)
    {
        if (!decided && !Decide())
            return 0;
        if (stop->load())
            return 0;
        std::size_t taken = 0;
        while (taken < n) {
            // Cannot wrap, because received plus the block never exceeds limit. With a limit of
            // 100000, one full block of 65536 leaves room for 34464 bytes; these stay in the block
            // for Download to flush, and the next byte ends the transfer.
            const std::uint64_t room = limit - received - block.size();
            if (room == 0)
                return 0; // the published size is reached: nothing more is read
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>({n - taken, kDownloadBlock - block.size(), room}));
            block.insert(block.end(), data + taken, data + taken + part);
            taken += part;
            if (block.size() == kDownloadBlock) {
                if (!Flush()) {
                    failed = true;
                    return 0;
                }
                if (stop->load())
                    return 0;
            }
        }
        return n;
    }
};

std::size_t WriteCallback(char* data, std::size_t size, std::size_t nmemb, void* user)
{
    return static_cast<Transfer*>(user)->Take(data, size * nmemb);
}

// MD5 of all but the last 16 bytes against those 16, with the file's size.
int VerifyDownloaded(const fs::path& file, const CWebTask& task, std::string& check, std::int32_t& size,
                     std::string& message)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        message = "打开文件,验证数据失败! Err=-4";
        return -4;
    }
    const off_t total = ::lseek(fd, 0, SEEK_END);
    // A failed seek gives -1 and is caught here as well. The subtraction of 16 below relies on the
    // minimum size being at least 16.
    if (total < static_cast<off_t>(kPackageMinSize)) {
        ::close(fd);
        message = "打开文件,验证数据失败! Err=-5";
        return -5;
    }
    ::lseek(fd, 0, SEEK_SET);
    qvwire::Md5Stream md5;
    std::vector<char> buf(1 << 20);
    // For a file of 1000 bytes the digest covers the first 984 and is compared with the last 16.
    std::uint64_t left = static_cast<std::uint64_t>(total) - 16;
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::read(fd, buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size())));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before left reaches 0 means the file became shorter, and counts as a
        // failure.
        ok = n > 0;
        if (ok) {
            md5.Update(buf.data(), static_cast<std::size_t>(n));
            left -= static_cast<std::uint64_t>(n);
        }
    }
    std::uint8_t trailer[16];
    ok = ok && ::pread(fd, trailer, 16, total - 16) == 16;
    ::close(fd);
    const auto digest = md5.Final();
    // Check and size describe the file as found and are filled in even when the comparison below
    // fails.
    check = PackageCheckText(digest.data());
    size = static_cast<std::int32_t>(total);
    // The file must be the package the catalogue publishes: its trailer, size and check.
    if (!ok || std::memcmp(digest.data(), trailer, 16) != 0 || total != static_cast<off_t>(task.length) ||
        qvtext::CompareNoCase(check.c_str(), task.check.c_str()) != 0) {
        message = "打开文件,验证数据失败! Err=-9";
        return -9;
    }
    return 0;
}

} // namespace

CWebTaskMgr::CWebTaskMgr(PatcherFolders folders, std::string downloadBase, IWebReportSink& sink, LogFn log)
    : m_folders(std::move(folders)), m_strBase(std::move(downloadBase)), m_sink(sink), m_log(std::move(log))
{
}

// A std::thread destroyed while still joinable terminates the program, so a running worker is
// stopped first.
CWebTaskMgr::~CWebTaskMgr()
{
    if (m_thread.joinable())
        Stop();
}

// Called from the worker as well as from the thread that calls Stop, so the callback must cope
// with both.
void CWebTaskMgr::Log(const std::string& text)
{
    if (m_log)
        m_log(text);
}

void CWebTaskMgr::Report(std::int32_t kind, std::int32_t result, const CQVModule* module, std::string text,
                         std::string version, std::string check, std::int32_t length)
{
    TWebCommLog r;
    r.kind = kind;
    r.result = result;
    r.module = module;
    r.text = std::move(text);
    r.version = std::move(version);
    r.check = std::move(check);
    r.length = length;
    m_sink.PostProgress(std::move(r));
}

// A module is identified by its kind and its name without regard to case. A task being downloaded
// still counts as queued, because Step removes it only afterwards. The published values are
// copied, so the worker never has to read the module itself.
int CWebTaskMgr::QueueDownload(const CQVModule& module)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& t : m_tasks)
            if (t->kind == module.m_nKind && qvtext::CompareNoCase(t->name.c_str(), module.m_strName.c_str()) == 0)
                return 1;
        auto task = std::make_unique<CWebTask>();
        task->kind = module.m_nKind;
        task->name = module.m_strName;
        task->module = &module;
        task->version = module.m_strPVer;
        task->length = module.m_nPFLen;
        task->check = module.m_strPCheck;
        m_tasks.push_back(std::move(task));
    }
    // Posted after m_lock is released, so the sink takes its own lock without this one being held.
    Report(WEBLOG_STATUS, 0, &module, "等待下载");
    m_wake.notify_all();
    return 0;
}

bool CWebTaskMgr::Find(std::int32_t kind, const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& t : m_tasks)
        if (t->kind == kind && qvtext::CompareNoCase(t->name.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

bool CWebTaskMgr::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_tasks.empty();
}

// If curl's global setup fails the worker still starts, and each Download then ends with -1, so
// queued tasks get an answer. Clearing m_bStop allows a new start after a completed Stop.
bool CWebTaskMgr::Start()
{
    if (m_thread.joinable())
        return false;
    m_bSession = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    m_bStop = false;
    m_bRunning = true; // before the thread runs, so a quick Stop still waits for it
    m_thread = std::thread([this] { ThreadProc(); });
    return true;
}

void CWebTaskMgr::ThreadProc()
{
    Log("初始化成功,进入正常工作状态.");
    while (!m_bStop.load()) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_bStop.load() || !m_tasks.empty(); });
        }
        if (!m_bStop.load())
            Step();
    }
    {
        // Changed under the lock so that Stop cannot test the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard<std::mutex> lock(m_lock);
        m_bRunning = false;
    }
    m_wake.notify_all();
    Log("服务已停止!");
}

// Failures are reported here and success in Download, which gives each task one WEBLOG_DONE.
void CWebTaskMgr::Step()
{
    CWebTask* task = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_tasks.empty())
            return;
        // The raw pointer stays valid without the lock: the deque holds unique_ptrs, so appending
        // does not move the task, and only the worker removes entries.
        task = m_tasks.front().get(); // stays queued until its download has ended
    }
    std::string message;
    const int rc = Download(*task, message);
    if (rc < 0)
        Report(WEBLOG_DONE, rc, task->module, message);
    std::lock_guard<std::mutex> lock(m_lock);
    m_tasks.pop_front();
}

void CWebTaskMgr::Stop(int maxRounds)
{
    if (m_bStop.load() && !m_thread.joinable())
        return; // stopped before
    // Set before m_transfer is looked at. Either the transfer is already registered and gets
    // woken, or Perform registers it later and finds the flag set before its first step.
    m_bStop = true;
    m_wake.notify_all();
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // A transfer waiting on a silent server or a slow connect ends now, not at its next tick.
        if (m_transfer)
            curl_multi_wakeup(static_cast<CURLM*>(m_transfer));
        // The rounds only space out the waiting messages; the join below is what waits for the
        // thread's end. The lock is released around Log so that the callback does not run under
        // it.
        for (int i = 0; i < maxRounds && m_bRunning.load(); ++i) {
            lock.unlock();
            Log("等待服务停止...");
            lock.lock();
            m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return !m_bRunning.load(); });
        }
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_bSession) {
        // Only after the join, since the worker may use curl until it ends.
        curl_global_cleanup();
        m_bSession = false;
    }
    Log("服务停止成功.");
}

// After the base, kind 3 and name "a b" give "3_a%20b.bin".
std::string CWebTaskMgr::PackageUrl(const CWebTask& task) const
{
    std::string name;
    if (char* escaped = curl_easy_escape(nullptr, task.name.data(), static_cast<int>(task.name.size()))) {
        name = escaped;
        curl_free(escaped);
    }
    return m_strBase + std::to_string(task.kind) + "_" + name + ".bin";
}

// Drives one easy handle through a multi handle, because curl_multi_wakeup can interrupt the wait
// from another thread. The easy handle stays the caller's to clean up.
int CWebTaskMgr::Perform(void* easy)
{
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    auto* curl = static_cast<CURL*>(easy);
    // This is the result when m_bStop ends the loop before curl has reported one.
    CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_OUT_OF_MEMORY;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_transfer = multi;
    }
    int running = 1;
    while (!m_bStop.load()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl)
                    rc = msg->data.result;
            break;
        }
        // Sleeps until there is network activity, a wakeup from Stop or one second has passed.
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            rc = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    {
        // Withdrawn under the lock before the cleanup, so Stop can never wake a multi handle that
        // has been freed.
        std::lock_guard<std::mutex> lock(m_lock);
        m_transfer = nullptr;
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return rc;
}

// Fetches, verifies and installs one package. The return code of curl matters only if no response
// arrived; otherwise the status, the length and the final verification decide, since reaching the
// size limit also ends a transfer with a curl error.
int CWebTaskMgr::Download(const CWebTask& task, std::string& message)
{
    if (!m_bSession) {
        message = "网络初始化失败!";
        return -1;
    }
    // Built from the task's own copies to find the cache path, so task.module is not dereferenced
    // on this thread.
    CQVModule key(task.kind, task.name);
    const auto file = CachedPackagePath(m_folders, key);
    if (!file) {
        message = Format("缓存文件创建错误! Err=%08X", EINVAL);
        return -4;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        message = "网络初始化失败!";
        return -1;
    }
    Transfer t;
    t.mgr = this;
    t.task = &task;
    t.curl = curl;
    t.stop = &m_bStop;
    // The cached package is replaced only by a whole, checked one: a failed download, a
    // full disk included, leaves the package that an unfinished install may still need.
    t.file = qvsys::TemporaryName(*file);
    t.block.reserve(kDownloadBlock);
    // The published length caps the read, and kPackageMaxSize caps that in turn. A length of 0 or
    // less leaves the default limit.
    if (task.length > 0)
        t.limit = std::min<std::uint64_t>(static_cast<std::uint32_t>(task.length), kPackageMaxSize);
    t.progress = [this, &task](const std::string& text) { Report(WEBLOG_PROGRESS, 0, task.module, text); };

    const std::string url = PackageUrl(task);
    // curl does not copy this list, so it must outlive the transfer and is freed on both ways out.
    curl_slist* headers = curl_slist_append(nullptr, "Pragma: no-cache");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kDownloadUserAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // The "*" matches every host, so proxy settings from the environment do not apply.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Redirects are not followed by default, so a 302 reaches Decide as a status other than 200
    // and fails with -2.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadBlock));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending ends the transfer instead of holding the queue forever.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L);
    // Keeps curl from using signals for its timeouts, which would not suit a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A transfer a Stop ends while the server's name is looked up leaves the lookup's thread to
    // run out on its own: without this, curl waits for the name service before it lets go.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);

    const int rc = Perform(curl);
    if (!t.decided) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status == 0) {
            message = Format("建立请求连接失败! Err=%08X", rc);
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
            return -2;
        }
        t.Decide(); // an answer without a body
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // A negative result means that no descriptor was opened, so there is nothing to close or
    // remove.
    if (t.result < 0) {
        message = t.message;
        return t.result;
    }
    // Writes the tail shorter than one block. After a failed write the block is still full and
    // must not be sent again.
    if (!t.failed && !m_bStop.load() && !t.Flush())
        t.failed = true;
    // Flushed to disk before the rename, so the cache name does not come to refer to data still
    // unwritten. A full disk may show up only here or at the close.
    if (::fsync(t.fd) != 0 && t.writeError == 0 && (errno == ENOSPC || errno == EDQUOT))
        t.writeError = errno;
    if (::close(t.fd) != 0 && t.writeError == 0 && (errno == ENOSPC || errno == EDQUOT))
        t.writeError = errno;
    // Ends the progress display and does not mean success; the outcome comes with WEBLOG_DONE.
    Report(WEBLOG_PROGRESS, 0, task.module, "100.00");

    std::error_code ec;
    // Full disk and quota get their own message. Other write errors go on to the verification,
    // which judges the file as it stands.
    if (t.writeError == ENOSPC || t.writeError == EDQUOT) {
        fs::remove(t.file, ec);
        message = WriteFailureText(t.writeError);
        return -4;
    }
    std::string check;
    std::int32_t size = 0;
    const int verified = VerifyDownloaded(t.file, task, check, size, message);
    if (verified < 0) {
        fs::remove(t.file, ec);
        return verified;
    }
    // The rename replaces the old package in one step, so a reader opens either the former file or
    // the verified one.
    if (::rename(t.file.c_str(), file->c_str()) != 0) {
        message = Format("缓存文件创建错误! Err=%08X", errno);
        fs::remove(t.file, ec);
        return -4;
    }
    qvsys::SyncFolder(m_folders.cacheDir);
    // The version is the one published when the task was queued, while check and size were
    // measured from the file.
    Report(WEBLOG_DONE, 0, task.module, "下载完成", task.version, check, size);
    return 0;
}

} // namespace qvpatcher
