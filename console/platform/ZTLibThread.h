#pragma once
// The history query thread: runs one query at a time off the user-interface thread.
// Tasks come in through its input queue with WM_ZTDB_QUERY and go out, with their rows
// and result code, to the result queue each task names.
#include "common/sys/WorkerThread.h"
#include "console/platform/ZTLibTaskMgr.h"

#include <atomic>
#include <memory>
#include <string>

class CZTDbClient;

inline constexpr std::uint32_t WM_ZTDB_QUERY = 0x40A;

class CZTLibThread : public qvsys::CWorkerThread {
public:
    CZTLibThread();
    ~CZTLibThread() override;

    // The client the queries run on; it must outlive the thread's work.
    void SetClient(CZTDbClient* client) { m_pClient.store(client); }
    CZTDbClient* Client() const { return m_pClient.load(); }

    // Queues a query (any thread). Null while the thread is quitting; otherwise the task,
    // which now belongs to the thread: compare it with what the result queue hands back,
    // never read it before then.
    TZTQueryTask* PostQuery(std::int32_t queryId, const std::string& form, int timeoutSec,
                            const std::shared_ptr<CZTLibTaskMgr>& resultQueue);

    std::size_t PendingCount() const { return m_input.Count(); }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

private:
    void OnQuery();

    CZTLibTaskMgr m_input;
    std::atomic<CZTDbClient*> m_pClient{nullptr};
};
