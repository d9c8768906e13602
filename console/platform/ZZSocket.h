#pragma once
// CZZSocket: the ZZ link's connection to the platform, used on the link's worker only.
// It writes frames into its send queue and sends what the socket takes, hands received
// bytes to the worker's reader, and reports connection changes to the worker.
#include "common/sys/AsyncSocket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZZCommThread;

class CZZSocket : public qvsys::CAsyncSocket {
public:
    static constexpr int kReceiveSize = 10240;
    static constexpr std::size_t kSendQueueStep = 10240;

    explicit CZZSocket(CZZCommThread& thread);
    ~CZZSocket() override;

    bool IsConnected() const { return m_bConnected; }

    // Closes any connection, makes a new socket and starts connecting; the outcome comes
    // through OnConnect. False when it could not even start (the worker hears of it).
    bool Connect(const std::string& host, unsigned port);
    // Writes one RPFrame with the reader's markers and sends it: -1 when there is no
    // socket, otherwise SendRaw's result.
    int SendFrame(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                  const void* payload, int length);
    // Queues the bytes and sends what the socket takes now: 0, or -1 after a send error
    // (the link is then down).
    int SendRaw(const void* bytes, std::size_t n);
    // Drops the send queue, then closes.
    void Close() override;

    std::size_t QueuedBytes() const { return m_sendQueue.size() - m_sent; }

protected:
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnConnect(int errorCode) override;
    void OnClose(int errorCode) override;

private:
    bool Flush();
    void Fail();

    CZZCommThread& m_thread;
    bool m_bConnected = false;
    std::vector<std::uint8_t> m_sendQueue;
    std::size_t m_sent = 0; // bytes of m_sendQueue already on the wire
    std::unique_ptr<std::uint8_t[]> m_recvBuf;
};
