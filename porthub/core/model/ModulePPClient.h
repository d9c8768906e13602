#pragma once
// Remote-programming channel (kind 7): a virtual network adapter relayed to the gateway's
// network. At most one exists.
#include "porthub/core/model/Module.h"

namespace qvporthub {

class CModulePPClient : public CModule {
public:
    static constexpr std::int32_t kBridgePort = 665;
    static constexpr std::int32_t kRouterPort = 666;

    explicit CModulePPClient(CModuleMgr* owner) : CModule(owner, kModulePPClient) {}

    std::string Describe() const override;
    void SaveXml(pugi::xml_node& node) const override;
    void LoadXml(const pugi::xml_node& node) override;

    // Set by the run window before every open request; not kept.
    std::int32_t m_nLocalPort = kBridgePort;   // 665 bridge, 666 router
    std::string m_strLocalAddr;
    std::string m_strPresetAddr;                // from the autorun value local_ipaddr
    bool m_bAutoStart = false;
    std::uint32_t m_dwFlags = 0;                // uflg (kept)
};

} // namespace qvporthub
