#pragma once
// The local TCP endpoints whose clients share one channel: every chunk a client sends is
// the channel's data, and the gateway's data go to every client.
//   CVLSocketListen / CVLSocketClient        TCP channel: 7168-byte reads, 8 per notice,
//                                            1 MiB socket buffers
//   CVLSocketPnPListen / CVLSocketPnPClient  TCP channel through the platform: 32768-byte
//                                            reads, 11 per notice, system buffers
// A client that closes, or whose send fails, is reported at once with
// WM_LOCAL_CLIENT_CLOSED and then removed by the owner (RemoveClient): a stream is never
// left with a gap in it. Connections accepted while the channel does not run are closed; a
// client accepted while it runs is listed, then the owner is told (OnLocalClientJoined).
#include "porthub/channels/net/LocalSocketDefs.h"
#include "porthub/channels/net/VLListenBase.h"
#include "porthub/channels/net/VLStreamClient.h"

#include <cstdint>
#include <vector>

namespace qvporthub {

struct TVLSharedTraits {
    int bufferSize;
    int readsPerNotice;
    bool bigBuffers;
};

class CVLSharedListen;

class CVLSharedClient : public CVLStreamClient {
public:
    CVLSharedClient(IVLSocketOwner& owner, CVLSharedListen& listener);

protected:
    void OnReceive(int errorCode) override;
    void OnClose(int errorCode) override;
    void OnConnect(int errorCode) override;
    void OnSendFailed() override;

private:
    void MarkClosed();
    IVLSocketOwner& m_owner;
};

class CVLSharedListen : public CVLListenBase {
public:
    static constexpr int kAcceptsPerNotice = 64;

    CVLSharedListen(IVLSocketOwner& owner, const TVLSharedTraits& traits);

    // SendAll to every listed client that is not closed, in list order.
    void Broadcast(const void* data, int length);
    // Deletes every client; returns how many there were (undelivered: see DeleteAll).
    int DropAllClients(std::vector<std::uint64_t>* undelivered = nullptr) { return DeleteAll(undelivered); }
    // Unlists, closes and deletes the client with this id, then tells the owner; an
    // unknown id changes nothing.
    void RemoveClient(std::uint32_t clientId);

protected:
    void OnAccept(int errorCode) override;
    virtual std::unique_ptr<CVLSharedClient> MakeClient() = 0;
    IVLSocketOwner& Owner() const { return m_owner; }

private:
    // One waiting connection: false when none was taken (nothing waits, or the accept failed).
    bool AcceptOne();

    IVLSocketOwner& m_owner;
    TVLSharedTraits m_traits;
};

class CVLSocketClient final : public CVLSharedClient {
public:
    CVLSocketClient(IVLSocketOwner& owner, CVLSharedListen& listener);
};

class CVLSocketListen final : public CVLSharedListen {
public:
    static constexpr TVLSharedTraits kTraits{7168, 8, true};
    explicit CVLSocketListen(IVLSocketOwner& owner) : CVLSharedListen(owner, kTraits) {}

protected:
    std::unique_ptr<CVLSharedClient> MakeClient() override;
};

class CVLSocketPnPClient final : public CVLSharedClient {
public:
    CVLSocketPnPClient(IVLSocketOwner& owner, CVLSharedListen& listener);
};

class CVLSocketPnPListen final : public CVLSharedListen {
public:
    static constexpr TVLSharedTraits kTraits{32768, 11, false};
    explicit CVLSocketPnPListen(IVLSocketOwner& owner) : CVLSharedListen(owner, kTraits) {}

protected:
    std::unique_ptr<CVLSharedClient> MakeClient() override;
};

} // namespace qvporthub
