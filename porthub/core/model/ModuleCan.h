#pragma once
// CAN channel (kind 3): a local UDP pair mapped to a gateway CAN port.
#include "porthub/core/model/Module.h"

namespace qvporthub {

class CModuleCan : public CModule {
public:
    explicit CModuleCan(CModuleMgr* owner) : CModule(owner, kModuleCan) {}

    std::string Describe() const override;
    void SaveXml(pugi::xml_node& node) const override;
    void LoadXml(const pugi::xml_node& node) override;

    std::string m_strBindAddr;            // lbindip
    std::int32_t m_nBindPort = 6011;      // lbindport
    std::string m_strClientAddr;          // lclientip
    std::int32_t m_nClientPort = 6012;    // lclientport
};

} // namespace qvporthub
