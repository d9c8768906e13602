#include "porthub/channels/serial/VspcPort.h"

#include "common/sys/MessageBox.h"
#include "common/sys/VirtualSerial.h"
#include "porthub/core/links/RTDirectSend.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace qvporthub {

namespace {

std::mutex g_traceLock;
CVspcPort::TraceSink g_trace;

// The line is only made when somebody listens: event 4 comes with every few KiB.
void Trace(std::uint32_t event, std::uintptr_t param, const std::string& port)
{
    std::lock_guard lock(g_traceLock);
    if (!g_trace)
        return;
    const std::string line = qvsys::FtVspcEventText(event, param);
    if (!line.empty())
        g_trace(event, port, line);
}

} // namespace

void CVspcPort::SetTraceSink(TraceSink sink)
{
    std::lock_guard lock(g_traceLock);
    g_trace = std::move(sink);
}

CVspcPort::CVspcPort(qvsys::MsgTargetId window, bool formatWritten)
    : m_window(window), m_bFormatWritten(formatWritten)
{
}

CVspcPort::~CVspcPort()
{
    if (m_nHandle != 0)
        qvsys::FtVspcDetach(m_nHandle);
}

std::uint32_t CVspcPort::Open(const std::string& name)
{
    m_thread.Check("CVspcPort::Open");
    using namespace qvsys;
    if (!FtVspcCreatePortA(name.c_str()) && FtVspcGetLastError() != VSPC_ERROR_EXISTS)
        return FtVspcGetLastError();
    // The layer's thread may call us as soon as the port is attached (a program that holds
    // the port has bytes waiting): the name is set before, and the handle is published under
    // the read lock, so a read that found no handle yet is left for us to do here.
    m_strName = name;
    const int handle = FtVspcAttachA(name.c_str(), &CVspcPort::VspcEventProc, this);
    if (handle == 0)
        return FtVspcGetLastError();
    int (*const setters[])(int, int) = {FtVspcSetCts, FtVspcSetDcd, FtVspcSetDsr, FtVspcSetRing,
                                        FtVspcSetBreak, FtVspcSetParity, FtVspcSetOverrun, FtVspcSetFraming};
    for (std::size_t i = 0; i < m_lineStates.size(); ++i) {
        if (!setters[i](handle, m_lineStates[i])) {
            const std::uint32_t error = FtVspcGetLastError();
            FtVspcDetach(handle);
            m_bDeferred = false;
            return error;
        }
    }
    {
        std::lock_guard readLock(m_readLock);
        m_nHandle = handle;
    }
    if (m_bDeferred.exchange(false))
        OnDataWritten();
    return 0;
}

std::uint32_t CVspcPort::Close()
{
    m_thread.Check("CVspcPort::Close");
    using namespace qvsys;
    if (m_nHandle == 0)
        return 0;
    const bool detached = FtVspcDetach(m_nHandle) != 0;
    const std::uint32_t detachError = detached ? 0 : FtVspcGetLastError();
    {
        std::lock_guard readLock(m_readLock);
        m_nHandle = 0;
    }
    if (!detached)
        return detachError;
    return FtVspcRemovePortA(m_strName.c_str()) ? 0 : FtVspcGetLastError();
}

std::uint32_t CVspcPort::Write(const std::uint8_t* data, std::int32_t length)
{
    if (length <= 0)
        return 0;
    if (!qvsys::FtVspcWrite(m_nHandle, data, static_cast<std::uint32_t>(length)))
        return qvsys::FtVspcGetLastError();
    m_nOutWritten += static_cast<std::uint64_t>(length);
    return 0;
}

std::uint64_t CVspcPort::OutTaken() const
{
    const std::uint64_t gone = m_nOutPurged + OutQueueBytes();
    return m_nOutWritten > gone ? m_nOutWritten - gone : 0;
}

std::uint32_t CVspcPort::OutQueueBytes() const
{
    std::uint32_t count = 0;
    if (m_nHandle == 0 || !qvsys::FtVspcGetOutQueueBytes(m_nHandle, &count))
        return 0;
    return count;
}

void CVspcPort::PurgeOutput()
{
    if (m_nHandle == 0)
        return;
    m_nOutPurged += OutQueueBytes();
    qvsys::FtVspcPurgeOutput(m_nHandle);
}

std::deque<TVSerialReadData> CVspcPort::TakeQueue()
{
    m_thread.Check("CVspcPort::TakeQueue");
    std::deque<TVSerialReadData> out;
    {
        std::lock_guard lock(m_lock);
        out.swap(m_queue);
        m_nQueued = 0;
    }
    // What waited in the layer while the queue was full is taken now.
    if (m_bDeferred.exchange(false) && m_nHandle != 0)
        OnDataWritten();
    return out;
}

void CVspcPort::SetDirect(CRTDirectSend* direct)
{
    m_thread.Check("CVspcPort::SetDirect");
    // The layer's thread uses it only under the read lock: once this returns it is unused.
    std::lock_guard readLock(m_readLock);
    m_pDirect = direct;
}

void CVspcPort::ZeroCounters()
{
    m_nSentPackets = 0;
    m_nSentBytes = 0;
}

std::uint32_t CVspcPort::VspcEventProc(std::uint32_t event, std::uintptr_t param, void* context)
{
    static_cast<CVspcPort*>(context)->OnEvent(event, param);
    // Event 2 never comes from a pty; were it to come, the open is allowed.
    return 1;
}

void CVspcPort::OnEvent(std::uint32_t event, std::uintptr_t param)
{
    const bool direct = event == qvsys::VSPC_EVENT_DATA_WRITTEN && OnDataWritten();
    if (event != qvsys::VSPC_EVENT_DATA_WRITTEN || m_bFormatWritten)
        Trace(event, param, m_strName);
    // A chunk that went straight to the link is shown on the window's timer: waking the
    // window for it would only compete with the answer on its way.
    if (direct)
        return;
    // One notice waits at a time: the window shows the counters as they are when it runs.
    if (!m_bEventPosted.exchange(true))
        qvsys::PostMsg(m_window, WM_VSPC_EVENT, 0, 0);
}

void CVspcPort::Hold(bool hold)
{
    m_bHeld = hold;
    if (m_nHandle != 0)
        qvsys::FtVspcHoldInput(m_nHandle, hold ? 1 : 0);
}

bool CVspcPort::OnDataWritten()
{
    std::lock_guard readLock(m_readLock);
    if (m_nHandle == 0) {
        m_bDeferred = true; // attached, not yet published: Open reads it
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        if (m_nQueued >= kQueueLimit) {
            m_bDeferred = true;
            return false;
        }
    }
    std::uint32_t count = 0;
    if (!qvsys::FtVspcGetInQueueBytes(m_nHandle, &count)) {
        qvsys::PostMsg(m_window, WM_VSPC_ERROR, qvsys::FtVspcGetLastError(), 0);
        return false;
    }
    if (count == 0)
        return false;
    if (m_readBuffer.size() < count + 1)
        m_readBuffer.resize(count + 1);
    std::uint32_t read = 0;
    if (!qvsys::FtVspcRead(m_nHandle, m_readBuffer.data(), count, &read)) {
        qvsys::PostMsg(m_window, WM_VSPC_ERROR, qvsys::FtVspcGetLastError(), 0);
        return false;
    }
    // A short read emptied the pty: the program now waits for an answer. With nothing of the
    // port's before it, it leaves from this thread instead of waking the window first.
    if (m_pDirect && read > 0 && read < kDirectBelow && m_nUnsent.load() == 0 &&
        m_pDirect->SendPortData(m_readBuffer.data(), static_cast<std::int32_t>(read))) {
        m_nSentPackets.fetch_add(1);
        m_nSentBytes.fetch_add(read);
        m_bDirectCarried = true;
        return true;
    }
    TVSerialReadData chunk;
    chunk.m_nLength = read;
    chunk.m_pData.reset(new (std::nothrow) std::uint8_t[read ? read : 1]);
    if (!chunk.m_pData) {
        qvsys::PostMsg(m_window, WM_VSPC_ERROR, kNoMemory, 0);
        return false;
    }
    std::memcpy(chunk.m_pData.get(), m_readBuffer.data(), read);
    bool first = false;
    {
        std::lock_guard lock(m_lock);
        first = m_queue.empty();
        m_nQueued += read;
        m_queue.push_back(std::move(chunk));
        ++m_nUnsent;
    }
    m_nSentPackets.fetch_add(1);
    m_nSentBytes.fetch_add(read);
    // The window takes every waiting chunk at once: a notice is only needed for the first.
    if (first)
        qvsys::PostMsg(m_window, WM_VSPC_DATA, 0, 0);
    return false;
}

void CVspcPort::ShowVspcError(std::uint32_t code)
{
    if (code == kNoMemory) {
        qvsys::QvMessageBox("Insuficient memory!", "VSPCDemo", qvsys::MB_OK | qvsys::MB_ICONERROR);
        return;
    }
    char text[1024] = {};
    if (!qvsys::FtVspcGetErrorMessageA(code, text, sizeof(text)))
        std::snprintf(text, sizeof(text), "%s", "!!!Error calling FtVspcGetErrorMessage API function!!!");
    qvsys::QvMessageBox(text, "CorvletPH", qvsys::MB_OK | qvsys::MB_ICONERROR);
}

} // namespace qvporthub
