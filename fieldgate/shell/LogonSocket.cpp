#include "fieldgate/shell/LogonSocket.h"

#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"

namespace qvfieldgate {

CLogonSocket::CLogonSocket(qvsys::MsgTargetId target, EventFn onEvent)
    : m_onEvent(std::move(onEvent)), m_pBuffer(std::make_unique<std::uint8_t[]>(kReadSize))
{
    auto notice = [target](std::uint32_t code, std::uintptr_t w, std::intptr_t l) {
        qvsys::PostMsg(target, code, w, l);
    };
    m_pAsm1 = std::make_unique<qvwire::CRPFrameAssembler>(this, qvwire::BridgeReader(qvwire::RP_MARKERS_V1), notice);
    m_pAsm2 = std::make_unique<qvwire::CRPFrameAssembler>(this, qvwire::BridgeReader(qvwire::RP_MARKERS_V2), notice);
}

CLogonSocket::~CLogonSocket()
{
    Close();
    // The assemblers release their frames through this object: end them first.
    m_pAsm1.reset();
    m_pAsm2.reset();
}

int CLogonSocket::Connect(const std::string& host, int port, std::int64_t now, bool force)
{
    if (m_bConnected)
        return 0;
    if (!force && m_tmLastConnect != 0 && now - m_tmLastConnect < kThrottleSeconds && now >= m_tmLastConnect)
        return 1;
    m_tmLastConnect = now;
    CAsyncSocket::Close();
    m_queue.clear();
    m_bWritable = false;
    if (!Create(0, SOCK_STREAM))
        return GetLastError();
    if (CAsyncSocket::Connect(host, static_cast<unsigned>(port)))
        return 0;
    const int err = GetLastError();
    return err == qvsys::WSAEWOULDBLOCK ? 0 : err;
}

int CLogonSocket::Send(std::uint16_t command, const void* payload, int length)
{
    if (!IsConnected())
        return -1;
    qvwire::RPFrameHeader header;
    header.command = command;
    const auto& markers = m_nGen == 0 ? qvwire::RP_MARKERS_V1 : qvwire::RP_MARKERS_V2;
    const std::size_t before = m_queue.size();
    qvwire::AppendRPFrame(m_queue, markers, header, payload, length);
    const int size = static_cast<int>(m_queue.size() - before);
    return Flush() ? size : -1;
}

// What the kernel did not take waits for the next send-ready event, so a frame is never
// cut on the wire. A send that fails for good would leave one half sent: the connection is
// closed and reported as closed. False then.
bool CLogonSocket::Flush()
{
    while (!m_queue.empty()) {
        const int n = CAsyncSocket::Send(m_queue.data(), static_cast<int>(m_queue.size()));
        if (n > 0) {
            m_queue.erase(m_queue.begin(), m_queue.begin() + n);
            continue;
        }
        const int err = n < 0 ? GetLastError() : 0;
        if (err == qvsys::WSAEWOULDBLOCK)
            return true;
        Close();
        if (m_onEvent)
            m_onEvent(Event::Close, err);
        return false;
    }
    return true;
}

void CLogonSocket::Close()
{
    if (IsOpen())
        ShutDown(both);
    CAsyncSocket::Close();
    m_bConnected = false;
    m_bWritable = false;
    m_queue.clear();
}

qvwire::IQVRPFrame* CLogonSocket::CreateFrame() { return new qvwire::CRPFrame(); }

void CLogonSocket::ReleaseFrame(qvwire::IQVRPFrame* frame) { delete static_cast<qvwire::CRPFrame*>(frame); }

void CLogonSocket::OnConnect(int errorCode)
{
    m_bConnected = errorCode == 0;
    if (m_onEvent)
        m_onEvent(Event::Connect, errorCode);
}

void CLogonSocket::OnReceive(int errorCode)
{
    for (int i = 0; i < kReadsPerEvent; ++i) {
        const int n = Receive(m_pBuffer.get(), kReadSize);
        if (n <= 0)
            break;
        Assembler().Feed(m_pBuffer.get(), static_cast<std::size_t>(n));
    }
    if (m_onEvent)
        m_onEvent(Event::Read, errorCode);
}

void CLogonSocket::OnSend(int errorCode)
{
    m_bWritable = true;
    if (!Flush())
        return;
    if (m_onEvent)
        m_onEvent(Event::Write, errorCode);
}

void CLogonSocket::OnClose(int errorCode)
{
    if (m_onEvent)
        m_onEvent(Event::Close, errorCode);
}

} // namespace qvfieldgate
