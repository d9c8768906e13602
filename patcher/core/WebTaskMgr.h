#pragma once
// The package downloader: one worker thread works through a queue of download tasks, one
// at a time, fetching "<base><kind>_<name>.bin" over HTTP (libcurl) into the cache folder
// and reporting status, progress and the outcome of each task to the update window.
#include "patcher/core/ModulePackage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qvpatcher {

enum : std::int32_t { WEBLOG_STATUS = 1, WEBLOG_PROGRESS = 2, WEBLOG_DONE = 3 };

inline constexpr char kDownloadUserAgent[] = "Ruvek_CorvletV210_Download_Module";
inline constexpr std::size_t kDownloadBlock = 0x10000;

struct TWebCommLog {
    std::int32_t kind = 0;
    std::int32_t result = 0;
    const CQVModule* module = nullptr; // the row's key; never dereferenced off the UI thread
    std::string text;
    std::string version;
    std::string check;
    std::int32_t length = 0;
};

// Takes reports from either thread (the update window queues them under its lock).
class IWebReportSink {
public:
    virtual ~IWebReportSink() = default;
    virtual void PostProgress(TWebCommLog report) = 0;
};

struct CWebTask {
    std::int32_t kind = 0;
    std::string name;
    const CQVModule* module = nullptr;
    std::string version;   // published values when queued
    std::int32_t length = 0;
    std::string check;
};

class CWebTaskMgr {
public:
    using LogFn = std::function<void(const std::string& text)>; // category "WComm"

    CWebTaskMgr(PatcherFolders folders, std::string downloadBase, IWebReportSink& sink, LogFn log = {});
    ~CWebTaskMgr();
    CWebTaskMgr(const CWebTaskMgr&) = delete;
    CWebTaskMgr& operator=(const CWebTaskMgr&) = delete;

    // On the UI thread. 1 when a task of this module is queued already, else 0.
    int QueueDownload(const CQVModule& module);
    bool Find(std::int32_t kind, const std::string& name) const;
    bool IsEmpty() const;
    // Opens the session and starts the worker; false when it was started before.
    bool Start();
    // Ends the worker (at the latest after its current download), at most maxRounds seconds.
    void Stop(int maxRounds = 60);
    // On the worker: one download. 0, or a negative result with the message.
    int Download(const CWebTask& task, std::string& message);

    // "<base><kind>_<name>.bin", the name percent-encoded.
    std::string PackageUrl(const CWebTask& task) const;

private:
    void ThreadProc();
    void Step();
    // curl_easy_perform that a Stop wakes at once; a CURLcode.
    int Perform(void* curl);
    void Report(std::int32_t kind, std::int32_t result, const CQVModule* module, std::string text,
                std::string version = {}, std::string check = {}, std::int32_t length = 0);
    void Log(const std::string& text);

    PatcherFolders m_folders;
    std::string m_strBase;
    IWebReportSink& m_sink;
    LogFn m_log;
    bool m_bSession = false;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<CWebTask>> m_tasks;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    void* m_transfer = nullptr; // the worker's CURLM while a download runs; under m_lock
    std::thread m_thread;
};

} // namespace qvpatcher
