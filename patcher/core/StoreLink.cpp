/*
 * Keeps one session with the store going from a one-second tick: dial, log on, fetch the module
 * list if it is wanted, otherwise poll the stamp. The window holds the session state, while the
 * socket sends requests and turns network events back into calls on the window. Replies arrive as
 * assembled frames announced by a window message, and a stamp that differs from the catalogue's
 * makes later ticks ask for the list. Closing the socket drops the logon, so each new connection
 * starts again at the login step.
 */
#include "patcher/core/StoreLink.h"

#include "common/sys/Clock.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPReaderConfig.h"
#include "common/wire/ZStream.h"

#include <zlib.h>

#include <cstring>
#include <memory>

namespace qvpatcher {

namespace {

constexpr int kReceiveBlock = 0x10000;
constexpr int kReceiveCalls = 64;
constexpr std::int64_t kConnectPeriod = 60;
// Moves the attempt mark back after a failed or lost connection. Of the 60 s period about 10 s
// then remain: an attempt marked at 1000 is due again near 1010, not 1060.
constexpr std::int64_t kRetryBack = 50;
constexpr std::int64_t kLoginPeriod = 30;
constexpr std::int64_t kListPeriod = 120;
constexpr std::int64_t kStampPeriod = 300;

qvlink::FramedLinkParams StoreParams(qvsys::MsgTargetId window)
{
    qvlink::FramedLinkParams params;
    params.readers = {qvwire::UpdaterStoreReader()};
    params.frameWindow = window;
    params.readSize = kReceiveBlock;
    params.redialSeconds = kConnectPeriod;
    return params;
}

std::uint32_t ReadU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

CRMClientSocket::CRMClientSocket(CRMClientWnd& wnd)
    : CFramedClientSocket(StoreParams(wnd.TargetId())), m_wnd(wnd)
{
}

// Returns 0 also when nothing was dialled, because the throttle is not due or the link is already
// up. Even a forced call leaves a link that is up alone. The outcome of a dial arrives later
// through OnSocketConnect.
int CRMClientSocket::Connect(std::int64_t now, bool force)
{
    if (!force && !Throttle().Due(now))
        return 0;
    Throttle().Mark(now);
    if (m_bConnected && m_bWritable)
        return 0;
    Close();
    if (!OpenStream(qvsys::FD_READ | qvsys::FD_WRITE | qvsys::FD_CONNECT | qvsys::FD_CLOSE)) {
        Close();
        return -2;
    }
    if (!CAsyncSocket::Connect(m_wnd.m_strHost, m_wnd.m_nPort)) {
        m_wnd.LogLine("尝试连接到 应用库 " + m_wnd.m_strHost + "...");
        return -3;
    }
    m_wnd.LogLine("尝试连接到 应用库 " + m_wnd.m_strHost);
    return 0;
}

void CRMClientSocket::Close()
{
    CloseLink();
    // m_bListNeeded stays as it is, so a list still owed is asked for after the next login.
    m_wnd.m_bLoggedOn = false;
}

int CRMClientSocket::SendRequest(std::uint16_t command)
{
    m_tLastRequest = qvsys::Time64();
    if (!m_bConnected || !m_bWritable || !IsOpen())
        return -1;
    qvwire::RPFrameHeader header;
    header.command = command;
    // A request the kernel does not take at once waits whole for the next send-ready event,
    // never behind a sleep of the window's thread.
    if (QueueFrame(header, nullptr, 0) < 0 || !Flush()) {
        Close();
        return -1002;
    }
    return 0;
}

void CRMClientSocket::OnSocketEvent(long event, int errorCode)
{
    switch (event) {
    case qvsys::FD_READ:
        ++m_nReadEvents;
        if (ReadFrames(kReceiveCalls) > 0)
            m_tLastReceive = qvsys::Time64();
        break;
    case qvsys::FD_WRITE:
        m_bWritable = true;
        if (!Flush())
            Close();
        break;
    case qvsys::FD_CONNECT:
        m_wnd.OnSocketConnect(errorCode);
        break;
    case qvsys::FD_CLOSE:
        m_wnd.OnSocketClose(errorCode);
        break;
    default:
        break;
    }
}

CRMClientWnd::CRMClientWnd(TModuleCatalog& catalog, std::filesystem::path appDir, IStoreLinkHost& host)
    : m_catalog(catalog), m_appDir(std::move(appDir)), m_host(host)
{
    m_socket = std::make_unique<CRMClientSocket>(*this);
}

CRMClientWnd::~CRMClientWnd()
{
    KillTimer(kTickTimer);
    m_socket.reset();
}

void CRMClientWnd::Start(const std::string& host, unsigned port)
{
    m_strHost = host;
    m_nPort = port;
    // Connect returns early on a link that is up, which would leave it on the former host, so such
    // a link is closed first.
    if (m_socket->m_bConnected && m_socket->m_bWritable)
        m_socket->Close();
    m_socket->Connect(qvsys::Time64(), true);
    SetTimer(kTickTimer, 1000);
}

void CRMClientWnd::Stop()
{
    KillTimer(kTickTimer);
    m_socket->Close();
}

void CRMClientWnd::LogLine(const std::string& text)
{
    m_host.StoreLogLine(text);
}

void CRMClientWnd::OnSocketConnect(int error)
{
    if (error == 0) {
        m_socket->m_bConnected = true;
        LogLine("网络连接成功!");
        return;
    }
    m_socket->Close();
    m_socket->MoveLastAttemptBack(kRetryBack);
    LogLine("网络连接断开!");
}

void CRMClientWnd::OnSocketClose(int error)
{
    m_socket->Close();
    m_socket->MoveLastAttemptBack(kRetryBack);
    LogLine("应用库 关闭网络连接 ErrCode=" + std::to_string(error));
}

void CRMClientWnd::OnTimer(std::uint32_t timerId)
{
    if (timerId == kTickTimer)
        OnTick();
}

// Each tick takes the first step that is still open and sends at most one request, so a wanted
// list holds back the stamp poll until it has been merged.
void CRMClientWnd::OnTick()
{
    const std::int64_t now = qvsys::Time64();
    CRMClientSocket& s = *m_socket;
    if (!s.m_bConnected || !s.m_bWritable) {
        s.Connect(now, false);
        return;
    }
    if (!m_bLoggedOn) {
        if (qvsys::DueEvery(m_tLastLogin, now, kLoginPeriod))
            s.SendRequest(STORE_CMD_LOGIN);
        return;
    }
    if (m_bListNeeded) {
        if (qvsys::DueEvery(m_tLastList, now, kListPeriod))
            s.SendRequest(STORE_CMD_MODULE_LIST);
        return;
    }
    if (qvsys::SecondsSince(m_tLastStamp, now) > kStampPeriod) {
        // Marked before the send and whatever its result, so a failed poll is not repeated on each
        // tick.
        m_tLastStamp = now;
        s.SendRequest(STORE_CMD_STAMP);
    }
}

void CRMClientWnd::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == qvwire::WM_RP_FRAME)
        HandleFrames();
}

void CRMClientWnd::HandleFrames()
{
    // Taking a frame passes its ownership here. The loop empties the assembler, so one message may
    // stand for several frames.
    while (qvwire::IQVRPFrame* taken = m_socket->Assembler().TakeFrame()) {
        const std::unique_ptr<qvwire::CRPFrame> frame(static_cast<qvwire::CRPFrame*>(taken));
        HandleFrame(*frame);
    }
}

// A body under 16 bytes keeps the former stamp, and the comparison still runs. The flag is only
// raised here; HandleModuleList lowers it.
void CRMClientWnd::TakeStamp(const std::vector<std::uint8_t>& body)
{
    if (body.size() >= 16)
        std::memcpy(m_stamp.data(), body.data(), 16);
    if (!SameStamp(m_stamp, m_catalog.m_stamp))
        m_bListNeeded = true;
}

void CRMClientWnd::HandleFrame(const qvwire::CRPFrame& frame)
{
    switch (frame.Header().command) {
    case STORE_CMD_LOGIN:
        m_bLoggedOn = true;
        TakeStamp(frame.Body());
        LogLine("登录应用库成功");
        break;
    case STORE_CMD_STAMP:
        TakeStamp(frame.Body());
        break;
    case STORE_CMD_MODULE_LIST:
        HandleModuleList(frame);
        break;
    default:
        break;
    }
}

// The body holds the unpacked length, the packed length (4 bytes each) and then the zlib data, so
// 108 bytes admit a packed length of at most 100. A rejected reply leaves m_bListNeeded set, and
// OnTick asks again once the list period allows it.
void CRMClientWnd::HandleModuleList(const qvwire::CRPFrame& frame)
{
    const auto& body = frame.Body();
    if (body.empty() || frame.Header().subCode != 0 || frame.Header().PackedMark() == 0)
        return;
    if (body.size() < 8)
        return;
    const std::uint32_t rawLength = ReadU32(body.data());
    const std::uint32_t packedLength = ReadU32(body.data() + 4);
    // Both lengths are bounded by the bytes present and a cap before anything is unpacked.
    if (packedLength > body.size() - 8 || rawLength > kMaxStoreListSize)
        return;
    std::string list;
    if (qvwire::ZInflate(body.data() + 8, packedLength, static_cast<std::size_t>(rawLength) + 32, list) != Z_OK)
        return;
    m_bListNeeded = false;
    // The catalogue takes the stamp received last, so an equal stamp in a later reply asks for no
    // new list.
    m_catalog.m_stamp = m_stamp;
    m_catalog.MergeStoreList(list.data(), list.size(), m_appDir);
    m_host.StoreListMerged();
    LogLine("应用库列表获取成功");
}

} // namespace qvpatcher
