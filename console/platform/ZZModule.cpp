/*
 * Lets a caller start and stop the link's worker and exchange messages over it. Call stamps a
 * sequence, hands the message to SendOn, which writes, packs and queues it, and then polls the
 * worker's reply table for that sequence. m_startStop serializes Start, Stop and Call, so one Call
 * runs at a time; m_threadLock guards the pointer alone, so Send and the statistics go on
 * meanwhile.
 */
#include "console/platform/ZZModule.h"

#include "common/sys/Guid.h"
#include "console/platform/ZZCallBody.h"
#include "console/platform/ZZCommThread.h"
#include "console/platform/ZZDefs.h"
#include "console/platform/ZZNoticeQueue.h"

#include <chrono>
#include <thread>

namespace {

// Ids start at 1 and differ for each module in the process.
std::uint64_t NextModuleId()
{
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

} // namespace

CZZModule::CZZModule()
    : m_id(NextModuleId()), m_log(std::make_shared<TZZLogQueue>()),
      m_notices(std::make_shared<TZZNoticeQueue>(m_id))
{
}

CZZModule::~CZZModule()
{
    Stop();
}

// The returned copy keeps the worker object alive even if Stop drops m_thread meanwhile.
std::shared_ptr<CZZCommThread> CZZModule::Thread() const
{
    std::lock_guard lock(m_threadLock);
    return m_thread;
}

int CZZModule::SetNotifyWnd(qvsys::MsgTargetId wnd)
{
    m_log->SetNotifyWnd(wnd);
    return 0;
}

int CZZModule::GetStats(int which, int& out)
{
    const auto thread = Thread();
    if (!thread)
        return ZZ_ERR_NO_THREAD;
    thread->GetStat(which, out);
    return 0;
}

int CZZModule::ResetStats(int flag)
{
    const auto thread = Thread();
    if (!thread)
        return ZZ_ERR_NO_THREAD;
    if (flag == 0)
        thread->ResetStats();
    return 0;
}

int CZZModule::Start(const std::string& host, unsigned port, qvsys::MsgTargetId wnd)
{
    std::lock_guard ss(m_startStop);
    // A running worker keeps its host, port and window; the arguments are ignored.
    if (Thread())
        return 0;
    m_log->SetNotifyWnd(wnd);
    m_notices->SetNotifyWnd(wnd);
    auto thread = std::make_shared<CZZCommThread>(m_log, m_notices, host, port, m_tickMs);
    {
        std::lock_guard lock(m_threadLock);
        m_thread = thread;
    }
    thread->Start();
    return 0;
}

int CZZModule::Stop()
{
    std::lock_guard ss(m_startStop);
    std::shared_ptr<CZZCommThread> thread;
    {
        std::lock_guard lock(m_threadLock);
        // Taken out first, so that new calls see no thread; the wait below then runs without
        // m_threadLock.
        thread.swap(m_thread);
    }
    if (thread)
        thread->Stop(30000);
    return 0;
}

int CZZModule::SendOn(CZZCommThread& thread, const TZZFnMsg& msg)
{
    if (!thread.IsConnected())
        return ZZ_ERR_NOT_CONNECTED;
    TZZSendBuffer buffer;
    if (!WriteZZCallBody(msg, qvsys::TGuid::New(), buffer.payload))
        return ZZ_ERR_BUILD;
    buffer.word0 = ZZ_CMD_CALL;
    // Packs the payload in place, so it must run before the buffer is moved away.
    buffer.word1 = PackZZBody(buffer.payload);
    buffer.word2 = 0;
    thread.QueueSend(std::move(buffer));
    return 0;
}

int CZZModule::Send(const TZZFnMsg& msg)
{
    const auto thread = Thread();
    if (!thread)
        return ZZ_ERR_NO_THREAD;
    return SendOn(*thread, msg);
}

int CZZModule::Call(TZZFnMsg& msg, int seconds)
{
    // Held while waiting, so that Stop waits for the call to end.
    std::lock_guard ss(m_startStop);
    const auto thread = Thread();
    if (!thread)
        return ZZ_ERR_NO_THREAD;
    if (!thread->IsConnected())
        return ZZ_ERR_NOT_CONNECTED;

    // Unsigned, so it wraps: after 0xFFFFFFFF comes 0, which marks a message without request and
    // is replaced by 1.
    std::uint32_t seq = m_lastSeq.load() + 1;
    if (seq == 0)
        seq = 1;
    m_lastSeq = seq;
    msg.nSeq = static_cast<std::int32_t>(seq);
    if (const int err = SendOn(*thread, msg); err != 0)
        return err;

    // 20 polls of 50 ms make a second: 3 seconds give 60 polls, and 0 or less counts as 1, giving
    // 20.
    const int polls = 20 * (seconds < 1 ? 1 : seconds);
    for (int i = 0; i < polls; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::unique_ptr<TZZFnMsg> reply = thread->TakeReply(msg.nSeq);
        if (!reply)
            continue;
        // nSeq stays as it is, being equal already. On a timeout none of this runs and msg keeps
        // the request's fields with the new sequence.
        msg.tRecv = reply->tRecv;
        msg.nReserved = reply->nReserved;
        msg.strReserved = std::move(reply->strReserved);
        msg.strName = std::move(reply->strName);
        msg.nCode = reply->nCode;
        msg.nMode = reply->nMode;
        msg.nParam = reply->nParam;
        msg.strKey = std::move(reply->strKey);
        msg.strKey2 = std::move(reply->strKey2);
        msg.nSection = reply->nSection;
        msg.nResult = reply->nResult;
        msg.strInfo = std::move(reply->strInfo);
        msg.body = std::move(reply->body);
        return 0;
    }
    return ZZ_ERR_TIMEOUT;
}

int CZZModule::TakeMessages(std::list<std::unique_ptr<TZZFnMsg>>& list)
{
    m_notices->TakeAll(list);
    return 0;
}

std::size_t CZZModule::PendingReplies() const
{
    const auto thread = Thread();
    return thread ? thread->ReplyCount() : 0;
}

std::uint64_t CZZModule::TimerTicks() const
{
    const auto thread = Thread();
    return thread ? thread->TickCount() : 0;
}
