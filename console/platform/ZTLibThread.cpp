/*
 * Passes each query from the posting thread to the worker through m_input, runs it there on the
 * client, and moves the finished task to its owner's queue.
 */
#include "console/platform/ZTLibThread.h"

#include "common/sys/Clock.h"
#include "console/platform/ZTDbClient.h"

CZTLibThread::CZTLibThread() = default;

CZTLibThread::~CZTLibThread()
{
    // Must happen here: m_input and this OnMessage are already gone when the base destructor runs.
    Stop();
}

TZTQueryTask* CZTLibThread::PostQuery(std::int32_t queryId, const std::string& form, int timeoutSec,
                                      const std::shared_ptr<CZTLibTaskMgr>& resultQueue)
{
    if (IsQuitting())
        return nullptr;
    auto task = std::make_unique<TZTQueryTask>();
    task->owner = resultQueue;
    task->queryId = queryId;
    task->tmStart = qvsys::Time64();
    task->query = form;
    task->timeoutSec = timeoutSec;
    TZTQueryTask* handle = task.get();
    // From here the worker may finish and free the task, so handle is not dereferenced. The push
    // precedes Post so that the message finds its task.
    m_input.Push(std::move(task));
    Post(WM_ZTDB_QUERY);
    return handle;
}

void CZTLibThread::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == WM_ZTDB_QUERY)
        OnQuery();
}

void CZTLibThread::OnQuery()
{
    if (IsQuitting())
        return;
    std::unique_ptr<TZTQueryTask> task = m_input.PopTask();
    // Normal after an eviction: eleven quick posts leave ten tasks for eleven messages.
    if (!task)
        return;
    CZTDbClient* client = m_pClient.load();
    // A stop does not wait for the query: it ends, a name lookup of the server's too.
    task->result = client ? client->ExecQuery(task->query, task->timeoutSec, task->rows, [this] { return IsQuitting(); })
                          : ZTDB_NOT_SET_UP;
    if (std::shared_ptr<CZTLibTaskMgr> owner = task->owner.lock())
        owner->Push(std::move(task));
}
