#pragma once
// CModule: one mapping channel (a local endpoint tied to one port of one gateway), the base
// of the eight channel kinds. Channels are made, found and kept in modules.xml by
// CModuleMgr; each kind adds its settings, its tree line and its modules.xml attributes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "common/sys/Guid.h"

namespace qvporthub {

class CModuleMgr;
class CModuleDoc;
class CModuleView;
class CModuleFrame;
class IChannelRunWnd;

// A channel's identity: 16 bytes in requests and replies (TGuid::ToBytes / FromBytes), the
// 38-character braced upper-case text in modules.xml (TGuid::ToBraced / FromBraced).
using TGuid = qvsys::TGuid;

enum EModuleKind : std::int32_t {
    kModuleSerial = 0,       // CModuleSerial, virtual COM port over an RT link
    kModuleTcpClient = 1,    // CModuleTCPClient
    kModuleUdp = 2,          // CModuleUdp
    kModuleCan = 3,          // CModuleCan
    kModuleTcpClientMS = 4,  // CModuleTCPClientMS
    kModuleSerialPnP = 5,    // CModuleSerialPnP, through the platform session
    kModuleTcpPnP = 6,       // CModuleTCPPnP, through the platform session
    kModulePPClient = 7,     // CModulePPClient, remote programming (virtual adapter)
};
inline constexpr std::int32_t kModuleKindCount = 8;
inline bool IsModuleKind(std::int32_t kind) { return kind >= 0 && kind < kModuleKindCount; }

// The parameter block of a channel (the autorun record uses the same block).
struct TModuleParams {
    // Serial (kinds 0, 5): rport (1-based gateway COM), rbaud, rbit, rstop, rparity, rspeed.
    std::int32_t m_nPort = 0;
    std::int32_t m_nBaud = 9600;
    std::int32_t m_nDataBits = 8;
    std::int32_t m_nStopBits = 0;   // index: 0 "1", 1 "1.5", 2 "2"
    std::int32_t m_nParity = 0;     // index 0..4
    std::int32_t m_nSpeed = 0;
    // First address pair (kinds 1, 4, 6 and 7): rtarip, rtarport, rbindip, rbindport.
    std::string m_strTcpTarAddr;
    std::int32_t m_nTcpTarPort = 0;
    std::string m_strTcpBindAddr;
    std::int32_t m_nTcpBindPort = 0;
    // Second address pair (kind 2): rtarip, rtarport, rbindip, rbindport.
    std::string m_strUdpTarAddr;
    std::int32_t m_nUdpTarPort = 0;
    std::string m_strUdpBindAddr;
    std::int32_t m_nUdpBindPort = 0;
    // The eight CAN slots in wire order: rport, rtq, filter id, filter mask, three spare, rspeed.
    std::int32_t m_nCanPort = 0;
    std::int32_t m_nCanTq = 0;
    std::int32_t m_nCanFilterId = 0;
    std::int32_t m_nCanFilterMask = 0;
    std::array<std::int32_t, 3> m_nCanSpare{};
    std::int32_t m_nCanSpeed = 10;

    // The CAN slots as the open request sends them.
    std::array<std::uint32_t, 8> CanSlots() const;
};

class CModule {
public:
    CModule(CModuleMgr* owner, std::int32_t kind);
    virtual ~CModule();
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // The channel's line in the navigation tree (GBK).
    virtual std::string Describe() const = 0;
    // Adds / reads the kind's attributes of its `module` element (the manager writes `kind`).
    virtual void SaveXml(pugi::xml_node& node) const = 0;
    virtual void LoadXml(const pugi::xml_node& node) = 0;

    // Stops and deletes the run window when there is one; nothing otherwise.
    void DestroyRunWnd();
    // Takes ownership of the run window (a previous one is deleted without being stopped).
    void AttachRunWnd(std::unique_ptr<IChannelRunWnd> wnd);
    IChannelRunWnd* RunWnd() const { return m_pRunWnd.get(); }

    // Tells channels apart in a walk over a list that the walk's steps may change: unique
    // while the program runs, never reused.
    std::uint32_t Id() const { return m_nId; }

    // Clears the window-open flag and the document, view and frame pointers.
    void ClearWindowLinks();
    // Sets the GUID and its text together.
    void SetGuid(const TGuid& guid);

    CModuleMgr* m_pOwner = nullptr;
    std::string m_strName;                 // GUID text once loaded from modules.xml
    std::filesystem::path m_strDocPath;    // project folder / (GUID text + ".mod")
    void* m_hTreeItem = nullptr;           // the navigation pane's item, null when none
    std::int32_t m_nKind = 0;
    TGuid m_guid;
    std::string m_strGuid;                 // 38 characters, braces, upper-case hex
    std::string m_strBoxSn;
    std::string m_strBoxName;
    std::string m_strBoxDesc;
    TModuleParams m_params;
    bool m_bHotlink = true;
    std::int32_t m_nTimeout = 300;
    // Run state, kept by the run window.
    bool m_bRunning = false;
    bool m_bLocalOpen = false;
    bool m_bDynLink = false;
    std::int64_t m_tmLastRenew = 0;        // last renewal / last local data, seconds
    std::int64_t m_tmLastReply = 0;        // last data or reply from the gateway, seconds
    std::uint32_t m_nRxPackets = 0;
    std::uint32_t m_nTxPackets = 0;
    std::uint32_t m_nRxBytes = 0;
    std::uint32_t m_nTxBytes = 0;
    // Links to the channel's document window (maintained by the document classes).
    bool m_bWndOpen = false;
    CModuleDoc* m_pDoc = nullptr;
    CModuleView* m_pView = nullptr;
    CModuleFrame* m_pFrame = nullptr;

protected:
    // The attributes every kind starts with: guid boxsn boxname boxdesc.
    void SaveIdentity(pugi::xml_node& node) const;
    void LoadIdentity(const pugi::xml_node& node);

private:
    std::uint32_t m_nId;
    std::unique_ptr<IChannelRunWnd> m_pRunWnd;
};

} // namespace qvporthub
