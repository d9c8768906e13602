#include "porthub/channels/net/VLSocketMSListen.h"

#include "common/text/StringFormat.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

std::string SessionText(const char* what, const CVLSocketMSClient& c)
{
    return FormatStdString("%s. UID=%d Addr=%s:%d", what, c.Uid(), c.m_strPeerAddr.c_str(),
                           static_cast<int>(c.m_nPeerPort));
}

} // namespace

CVLSocketMSClient::CVLSocketMSClient(IVLSocketMSOwner& owner, CVLSocketMSListen& listener)
    : CVLStreamClient(listener), m_owner(owner), m_nUid(listener.NextUid())
{
}

void CVLSocketMSClient::OnReceive(int /*errorCode*/)
{
    if (DeferReadWhileHeld())
        return;
    auto& owner = m_owner;
    const std::int32_t uid = m_nUid;
    ReadChunks([&owner, uid](const std::uint8_t* data, int length, int most) {
        owner.OnVisitorBatch(uid, data, length, most);
    });
}

void CVLSocketMSClient::OnClose(int errorCode)
{
    // A visitor whose ended session still drains may have closed only its sending side: it
    // is written to on. One that is gone fails the next write, or takes nothing.
    if (errorCode == 0 && IsEnding())
        return;
    m_bClosed = 1;
}

void CVLSocketMSClient::OnConnect(int errorCode)
{
    if (errorCode != 0)
        m_bClosed = 1;
}

CVLSocketMSListen::CVLSocketMSListen(IVLSocketMSOwner& owner)
    : CVLListenBase(kBufferSize, kReadsPerNotice, kSessionQueueMarks), m_owner(owner)
{
}

CVLSocketMSListen::~CVLSocketMSListen()
{
    for (const auto& client : m_clients)
        if (client->IsEnding() && client->Queued() > 0)
            client->Abandon();
}

int CVLSocketMSListen::GetSessionCount() const
{
    return static_cast<int>(
        std::count_if(m_clients.begin(), m_clients.end(), [](const auto& client) { return !client->IsEnding(); }));
}

std::int32_t CVLSocketMSListen::NextUid()
{
    if (m_nUidCounter > kUidWrap)
        m_nUidCounter = 0;
    return ++m_nUidCounter;
}

CVLSocketMSClient* CVLSocketMSListen::FindSession(std::int32_t uid) const
{
    for (const auto& client : m_clients) {
        auto* session = static_cast<CVLSocketMSClient*>(client.get());
        if (session->Uid() == uid && !session->IsEnding())
            return session;
    }
    return nullptr;
}

void CVLSocketMSListen::CloseSession(std::int32_t uid)
{
    CVLSocketMSClient* session = FindSession(uid);
    if (!session)
        return;
    m_owner.LogDeviceMessage(SessionText("断开访问", *session));
    if (session->m_bClosed || session->Queued() == 0) {
        RemoveEnded(*session);
        return;
    }
    // Closed once written, by a post: the last write happens inside the visitor's own
    // send-ready notice, or inside a walk over the list.
    session->EndWhenSent([this, id = session->Id()] { Post(kWrittenMsg, id); });
}

void CVLSocketMSListen::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM /*lParam*/)
{
    if (code != kWrittenMsg)
        return;
    CVLStreamClient* client = FindClient(static_cast<std::uint32_t>(wParam));
    // One that failed meanwhile is the sweep's.
    if (client && client->IsEnding() && !client->m_bClosed && client->Queued() == 0)
        RemoveEnded(*client);
}

void CVLSocketMSListen::RemoveEnded(CVLStreamClient& client)
{
    const std::unique_ptr<CVLStreamClient> gone = Unlist(&client);
    if (!gone)
        return;
    if (gone->Queued() > 0) {
        const std::uint64_t lost = gone->Abandon();
        if (m_giveUp)
            m_giveUp(*gone, lost);
        return;
    }
    // What the visitor sent after its session ended has nowhere to go; left unread it would
    // turn the close into a reset that drops what its kernel still holds for the visitor.
    const int most = 2 * kBigSocketBuffer / BatchSize();
    for (int i = 0; i < most; ++i)
        if (gone->Receive(Buffer(), BatchSize()) <= 0)
            break;
}

int CVLSocketMSListen::DropAllSessions(std::vector<std::uint64_t>* undelivered)
{
    ForEachClient([](const CVLStreamClient& client) { return client.IsEnding(); },
                  [this](CVLStreamClient& client) {
                      RemoveEnded(client);
                      return true;
                  });
    return DeleteAll(undelivered);
}

void CVLSocketMSListen::EndRefusedSession(std::int32_t uid, const std::string& why)
{
    CVLSocketMSClient* session = FindSession(uid);
    if (!session)
        return;
    // Off the list before the gateway is told, as in the sweep.
    const std::unique_ptr<CVLStreamClient> gone = Unlist(session);
    m_owner.LogDeviceMessage(SessionText((why + ",关闭访问").c_str(), *session));
    m_owner.SendSessionClose(uid);
}

void CVLSocketMSListen::SweepClosedSessions()
{
    // Each closed visitor is off the list before the gateway is told: a refused session
    // close runs the link's lost handler, which drops every session still listed.
    ForEachClient([](const CVLStreamClient& client) { return client.m_bClosed != 0; },
                  [this](CVLStreamClient& client) {
                      // The gateway ended this one itself.
                      if (client.IsEnding()) {
                          RemoveEnded(client);
                          return true;
                      }
                      const std::unique_ptr<CVLStreamClient> gone = Unlist(&client);
                      const auto& session = static_cast<const CVLSocketMSClient&>(*gone);
                      m_owner.LogClientMessage(SessionText("访问者关闭", session));
                      m_owner.SendSessionClose(session.Uid());
                      return true;
                  });
    CheckQueueFlow();
}

int CVLSocketMSListen::SendToSession(std::int32_t uid, const void* data, int length)
{
    CVLSocketMSClient* session = FindSession(uid);
    return session ? session->SendAll(data, length) : -1;
}

void CVLSocketMSListen::OnAccept(int /*errorCode*/)
{
    // The uid is taken even when the accept then fails.
    auto session = std::make_unique<CVLSocketMSClient>(m_owner, *this);
    if (!AcceptInto(*session, true))
        return;
    std::string addr;
    unsigned port = 0;
    session->GetPeerName(addr, port);
    session->m_strPeerAddr = addr;
    session->m_nPeerPort = port;
    const std::string line = SessionText("访问者接入", *session);
    Append(std::move(session));
    m_owner.LogClientMessage(line);
}

} // namespace qvporthub
