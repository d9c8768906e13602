#pragma once
// Multi-session TCP channel (kind 4): short web requests through one local listening port.
#include "porthub/core/model/Module.h"

namespace qvporthub {

class CModuleTCPClientMS : public CModule {
public:
    explicit CModuleTCPClientMS(CModuleMgr* owner) : CModule(owner, kModuleTcpClientMS) {}

    std::string Describe() const override;
    void SaveXml(pugi::xml_node& node) const override;
    void LoadXml(const pugi::xml_node& node) override;

    std::int32_t m_nListenPort = 8080;    // llistenport
    std::int32_t m_nWebReqRebuild = 0;    // webreqrebuild
};

} // namespace qvporthub
