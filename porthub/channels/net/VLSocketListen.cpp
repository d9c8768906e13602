#include "porthub/channels/net/VLSocketListen.h"

namespace qvporthub {

CVLSharedClient::CVLSharedClient(IVLSocketOwner& owner, CVLSharedListen& listener)
    : CVLStreamClient(listener), m_owner(owner)
{
}

void CVLSharedClient::OnReceive(int /*errorCode*/)
{
    if (DeferReadWhileHeld())
        return;
    IVLSocketOwner& owner = m_owner;
    ReadChunks([&owner](const std::uint8_t* data, int length, int most) { owner.OnLocalBatch(data, length, most); });
}

void CVLSharedClient::MarkClosed()
{
    if (m_bClosed)
        return;
    m_bClosed = 1;
    qvsys::PostMsg(m_owner.LocalTarget(), WM_LOCAL_CLIENT_CLOSED, 0, static_cast<qvsys::LPARAM>(Id()));
}

void CVLSharedClient::OnClose(int /*errorCode*/) { MarkClosed(); }

void CVLSharedClient::OnConnect(int errorCode)
{
    if (errorCode != 0)
        MarkClosed();
}

void CVLSharedClient::OnSendFailed() { MarkClosed(); }

CVLSharedListen::CVLSharedListen(IVLSocketOwner& owner, const TVLSharedTraits& traits)
    : CVLListenBase(traits.bufferSize, traits.readsPerNotice, kStreamQueueMarks), m_owner(owner), m_traits(traits)
{
}

void CVLSharedListen::Broadcast(const void* data, int length)
{
    // A send that fails may let the link dispatch what it held (see CVLListenBase).
    ForEachClient([](const CVLStreamClient& client) { return !client.m_bClosed; },
                  [data, length](CVLStreamClient& client) {
                      client.SendAll(data, length);
                      return true;
                  });
}

void CVLSharedListen::RemoveClient(std::uint32_t clientId)
{
    CVLStreamClient* client = FindClient(clientId);
    if (!client)
        return;
    std::unique_ptr<CVLStreamClient> gone = Unlist(client);
    gone->Close();
    gone.reset();
    m_owner.OnLocalClientLeft();
}

void CVLSharedListen::OnAccept(int /*errorCode*/)
{
    // Every connection that waits is taken in one notice (up to a bound, so the rest of the
    // program is not held off): the kind's short backlog fills only while the window is busy
    // elsewhere, not because it took one connection per turn of the loop.
    for (int i = 0; i < kAcceptsPerNotice && IsOpen(); ++i)
        if (!AcceptOne())
            return;
}

bool CVLSharedListen::AcceptOne()
{
    std::unique_ptr<CVLSharedClient> client = MakeClient();
    if (!AcceptInto(*client, m_traits.bigBuffers))
        return false;
    if (!m_owner.IsChannelRunning())
        return true; // the new connection closes with the object
    std::string addr;
    unsigned port = 0;
    client->GetPeerName(addr, port);
    client->m_strPeerAddr = addr;
    client->m_nPeerPort = port;
    // Listed before the owner is told: the open request the owner sends may fail and drop
    // every client, this one with them, and the count stays true.
    Append(std::move(client));
    m_owner.OnLocalClientJoined();
    return true;
}

CVLSocketClient::CVLSocketClient(IVLSocketOwner& owner, CVLSharedListen& listener)
    : CVLSharedClient(owner, listener)
{
}

std::unique_ptr<CVLSharedClient> CVLSocketListen::MakeClient()
{
    return std::make_unique<CVLSocketClient>(Owner(), *this);
}

CVLSocketPnPClient::CVLSocketPnPClient(IVLSocketOwner& owner, CVLSharedListen& listener)
    : CVLSharedClient(owner, listener)
{
}

std::unique_ptr<CVLSharedClient> CVLSocketPnPListen::MakeClient()
{
    return std::make_unique<CVLSocketPnPClient>(Owner(), *this);
}

} // namespace qvporthub
