#pragma once
// UDP channel (kind 2): a local UDP pair mapped to a UDP peer reached from the gateway.
#include "porthub/core/model/Module.h"

namespace qvporthub {

class CModuleUdp : public CModule {
public:
    explicit CModuleUdp(CModuleMgr* owner) : CModule(owner, kModuleUdp) {}

    std::string Describe() const override;
    void SaveXml(pugi::xml_node& node) const override;
    void LoadXml(const pugi::xml_node& node) override;

    std::uint32_t m_dwFlags = 1;          // uflg
    std::string m_strBindAddr;            // lbindip
    std::int32_t m_nBindPort = 6001;      // lbindport
    std::string m_strClientAddr;          // lclientip
    std::int32_t m_nClientPort = 6002;    // lclientport
};

} // namespace qvporthub
