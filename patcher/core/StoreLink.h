#pragma once
// The updater's link to the application store: logs on (1010), polls the catalogue stamp
// (1000) and fetches the packed module list (1100) when the stamp changed, on one TCP
// socket paced by a 1 s timer. Everything runs on the thread that owns the window.
#include "common/link/FramedClientSocket.h"
#include "common/sys/MsgTarget.h"
#include "patcher/core/ModuleCatalog.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qvpatcher {

enum : std::uint16_t {
    STORE_CMD_STAMP = 1000,
    STORE_CMD_LOGIN = 1010,
    STORE_CMD_MODULE_LIST = 1100,
};

// Largest unpacked module list taken from the store.
inline constexpr std::uint32_t kMaxStoreListSize = 64u << 20;

// What the link tells the program around it.
class IStoreLinkHost {
public:
    virtual ~IStoreLinkHost() = default;
    // One line of the link (mailbox category "通讯链路", status bar of the update window).
    virtual void StoreLogLine(const std::string& text) = 0;
    // A module list was merged into the catalogue.
    virtual void StoreListMerged() = 0;
};

class CRMClientWnd;

// The store connection: RT frames both ways, one attempt per 60 s unless forced.
class CRMClientSocket final : public qvlink::CFramedClientSocket {
public:
    explicit CRMClientSocket(CRMClientWnd& wnd);

    int Connect(std::int64_t now, bool force);
    void Close() override;
    // 0 when the request went out or waits whole in the queue; -1 when the link is not
    // ready; -1002 when sending failed (the socket is then closed).
    int SendRequest(std::uint16_t command);

    using CFramedClientSocket::m_bConnected;
    using CFramedClientSocket::m_bWritable;
    int m_nReadEvents = 0;
    std::int64_t m_tLastRequest = 0;
    std::int64_t m_tLastReceive = 0;

protected:
    void OnSocketEvent(long event, int errorCode) override;

private:
    CRMClientWnd& m_wnd;
};

class CRMClientWnd : public qvsys::CMsgTarget {
public:
    static constexpr std::uint32_t kTickTimer = 1;

    CRMClientWnd(TModuleCatalog& catalog, std::filesystem::path appDir, IStoreLinkHost& host);
    ~CRMClientWnd() override;

    void Start(const std::string& host, unsigned port);
    void Stop();
    void LogLine(const std::string& text);
    // One step of the 1 s pacing (public so tests drive it with a fake clock).
    void OnTick();

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

    bool IsLoggedOn() const { return m_bLoggedOn; }
    bool IsListNeeded() const { return m_bListNeeded; }
    const CatalogStamp& Stamp() const { return m_stamp; }
    CRMClientSocket& Socket() { return *m_socket; }

private:
    friend class CRMClientSocket;
    void OnSocketConnect(int error);
    void OnSocketClose(int error);
    void HandleFrames();
    void HandleFrame(const qvwire::CRPFrame& frame);
    void HandleModuleList(const qvwire::CRPFrame& frame);
    void TakeStamp(const std::vector<std::uint8_t>& body);

    TModuleCatalog& m_catalog;
    std::filesystem::path m_appDir;
    IStoreLinkHost& m_host;
    std::unique_ptr<CRMClientSocket> m_socket;
    std::string m_strHost;
    unsigned m_nPort = 0;
    bool m_bLoggedOn = false;
    bool m_bListNeeded = false;
    std::int64_t m_tLastLogin = 0;
    std::int64_t m_tLastStamp = 0;
    std::int64_t m_tLastList = 0;
    CatalogStamp m_stamp{};
};

} // namespace qvpatcher
