#pragma once
// CZZSocket: the ZZ link's connection to the platform, used on the link's worker only; a thin
// class on the shared framed socket. It reads 10 KiB per receive event into the ZZ reader,
// tells the worker when whole frames wait there, and reports every connection change to it.
#include "common/link/FramedClientSocket.h"

#include <cstdint>
#include <string>

class CZZCommThread;

class CZZSocket final : public qvlink::CFramedClientSocket {
public:
    static constexpr int kReceiveSize = 10240;

    explicit CZZSocket(CZZCommThread& thread);

    // Connected: set only by a connect event without an error, cleared by every failure.
    bool IsLive() const { return m_bConnected; }

    // Closes any connection, makes a new socket and starts connecting; the outcome comes
    // with the connect event. False when it could not even start (the worker hears of it).
    bool Connect(const std::string& host, unsigned port);
    // Queues one RPFrame with the reader's markers and sends what the socket takes: -1
    // without a socket or after a send error (the link is then down), else 0. A frame
    // queued while the connection is pending leaves once it is up.
    int SendFrame(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                  const void* payload, int length);
    // Drops the send queue and what the reader holds of an unfinished frame, then closes.
    void Close() override { CloseLink(); }

protected:
    void OnSocketEvent(long event, int errorCode) override;

private:
    bool SendQueued();
    void OnReadable();
    void Fail();

    CZZCommThread& m_thread;
};
