#pragma once
// CPPLocalClients: the local side of the remote-programming channel, owned by the run window:
// the listener the virtual adapter's tunnel connects to (made at a run's start, gone at its
// end), its gate, which is open while the RT link is up, and the count of connected clients
// that the window shows and the open request tells the gateway. UI thread.
#include "common/sys/ThreadOwner.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvporthub {

class CPPRelayPath;
class CPPVSocketListen;
class CRTDirectReceive;

// The run window as its local clients see it (UI thread).
class IPPClientsHost {
public:
    // The channel runs: clients coming and going count only then.
    virtual bool AreClientsServed() const = 0;
    // The open request's test, which tells the gateway whether a client is there.
    virtual void ReportClients() = 0;
    virtual void LogClients(const std::string& text) = 0;
    // The count's line ("" while no run counts).
    virtual void ShowClients(const std::string& text) = 0;

protected:
    ~IPPClientsHost() = default;
};

class CPPLocalClients {
public:
    // relay: the byte path the listener hands its client's data to.
    CPPLocalClients(IPPClientsHost& host, CPPRelayPath& relay);
    ~CPPLocalClients();
    CPPLocalClients(const CPPLocalClients&) = delete;
    CPPLocalClients& operator=(const CPPLocalClients&) = delete;

    // The listen port of the relay: 665 bridge, 666 router, or the setting that moves it
    // for tests (environment QVPORTHUB_RELAY_PORT); the open request keeps 665/666.
    static std::int32_t ListenPort(std::int32_t modePort);

    // A run's listener (one left from before is kept); false, with none, when its port
    // cannot be opened.
    bool Open(bool dynamic, std::int32_t modePort);
    // Starts the listener's thread on the RT link's reading (which must outlive it), the
    // relay fresh and no client counted.
    void Start(CRTDirectReceive& linkReceive);
    // A run's end: the listener goes and nothing is counted.
    void Close();
    // The listener only, quietly (the window going).
    void CloseListener();
    void SetGate(bool open);
    // Closes the connected client: true when there was one.
    bool Drop();
    // The gateway reported the channel broken: the client goes and the count starts again.
    void OnChannelFault();
    // The RT link lost port data: the client goes.
    void OnLinkLost();
    // The listener's notices; undelivered: the bytes for the client that it never got.
    void OnJoined();
    void OnLeft(std::uint64_t undelivered = 0);
    // Its accepts failed for want of descriptors (value: the Winsock code), or went through
    // again after such a spell (value: how many failed).
    void OnAcceptShortage(bool over, std::int64_t value);

    std::int32_t Count() const { return m_nClients; }
    CPPVSocketListen* Listener() const { return m_pListener.get(); }

private:
    void Show();

    IPPClientsHost& m_host;
    CPPRelayPath& m_relay;
    std::unique_ptr<CPPVSocketListen> m_pListener;
    std::int32_t m_nClients = 0;
    qvsys::CThreadOwner m_uiThread;
};

} // namespace qvporthub
