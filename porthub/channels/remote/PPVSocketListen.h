#pragma once
// CPPVSocketListen: the PC end of the remote-programming stream. It listens on a local port
// (665 bridge, 666 router) for the connection of the virtual adapter's tunnel, keeps one
// client at a time (a newer one replaces it, unless its client has already gone), accepts
// only while its gate is open (the RT link is up), hands what the client sends to the run
// window in chunks and closes a client that has sent nothing for more than 60 s, whatever it
// took meanwhile; one whose bytes wait unread (while the link holds its reading) has sent.
// WM_PP_CLIENT_LEFT carries in lParam the bytes for the client it never got; a client closed
// with such bytes is reset. What the gateway sends goes to the client through the relay worker. The
// thread sleeps in poll() on its sockets and a wake-up. Out of descriptors it pauses its
// accepts and tells the run window once when that starts (WM_PP_ACCEPT_SHORTAGE, wParam 0,
// lParam the Winsock code) and once when a connection is taken again (wParam 1, lParam the
// failed accepts).
#include "common/sys/AcceptShortage.h"
#include "common/sys/ThreadOwner.h"
#include "common/sys/WakeEvent.h"
#include "porthub/channels/remote/PPChunk.h"
#include "porthub/channels/remote/PPRelayWorker.h"
#include "porthub/core/links/RTDirectReceive.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace qvporthub {

class CPPVSocketListen {
public:
    static constexpr std::int32_t kReceiveDynamic = 15360;
    static constexpr std::int32_t kReceiveFixed = 7168;
    // Receive sizes taken from the client in one read when that many wait: the chunk is cut
    // into pieces of one receive size toward the gateway, and the run window is woken once.
    static constexpr std::int32_t kReceivesPerRead = 8;
    static constexpr std::int64_t kIdleSeconds = 60;
    static constexpr int kBusyWaitMs = 10;
    static constexpr int kBusyWaits = 10;
    static constexpr int kListenBacklog = 4096;
    // Connections taken from the queue in one pass at most (the rest in the next).
    static constexpr int kAcceptsPerPass = 1024;

    CPPVSocketListen(bool dynamic, IPPRelayOwner* owner);
    virtual ~CPPVSocketListen();
    CPPVSocketListen(const CPPVSocketListen&) = delete;
    CPPVSocketListen& operator=(const CPPVSocketListen&) = delete;

    // Open, StartThread and Close on the thread that made the listener (the UI thread).
    // Listens on 127.0.0.1 at the port: 0, -1 no socket, -3 bind failed, -4 listen failed.
    int Open(std::int32_t port);
    // The RT link's reading, which this thread takes on while it is lent (before StartThread;
    // the link must outlive this object).
    void SetLinkReceive(CRTDirectReceive* lease) { m_pLease = lease; }
    void StartThread();
    void SetGate(bool open);
    bool IsGateOpen() const { return m_bGate.load(); }
    // 1 when a client is connected now (the thread then closes it), else 0.
    int DropClient();
    // Gateway bytes for the client (received while that client was there: see the worker).
    void Enqueue(const std::uint8_t* bytes, std::int32_t length,
                 std::uint32_t client = CPPRelayWorker::kAnyClient);
    // Stops and joins the thread, closes the listen and the client socket, ends the worker.
    void Close();
    // Makes the thread read the clock again now (after a fake clock moved).
    void Wake() { m_wake.Signal(); }

    bool IsRunning() const { return m_bRunning.load(); }
    std::int32_t Port() const { return m_nPort; }
    // The port actually bound (for port 0: the one the system chose), 0 when not open.
    std::int32_t LocalPort() const;
    std::int32_t ReceiveSize() const { return m_nReceiveSize; }
    CPPRelayWorker& Worker() { return *m_pWorker; }

private:
    // The listener's thread from here to AcceptWaiting.
    void Loop();
    void CloseClient();
    // The client's bytes wait in its socket, unread.
    bool ClientHasSent() const;
    void OnReadable();
    void OnAccept();
    // Takes every waiting connection; returns the last live one (the others are closed), or -1.
    int AcceptWaiting();
    // While out of descriptors or memory the listen socket is left out of the poll for a
    // moment (kShortagePauseMs): the connection that could not be taken keeps it readable.
    bool AcceptPaused(std::chrono::steady_clock::time_point now) const { return now < m_acceptAgain; }

    std::atomic<bool> m_bGate{false};
    IPPRelayOwner* m_pOwner;
    bool m_bDynamic;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDrop{false};
    std::unique_ptr<CPPRelayWorker> m_pWorker;
    qvsys::MsgTargetId m_hOwner;
    int m_nClient = -1;
    std::atomic<bool> m_bHasClient{false};
    std::int64_t m_tmLastActivity = 0;
    std::int32_t m_nPort = 0;
    int m_nListen = -1;
    std::int32_t m_nReceiveSize;
    std::vector<std::uint8_t> m_buffer;
    CRTDirectReceive* m_pLease = nullptr;
    qvsys::CAcceptShortage m_shortage;
    std::chrono::steady_clock::time_point m_acceptAgain{};
    qvsys::CWakeEvent m_wake;
    qvsys::CThreadOwner m_uiThread;
    qvsys::CThreadOwner m_listenThread;  // taken over by Loop
    std::thread m_thread;
};

} // namespace qvporthub
