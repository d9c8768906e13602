#pragma once
// TCP channels: a local listening port mapped to a TCP peer reached from the gateway, over
// an RT link (kind 1) or through the platform session (kind 6).
#include "porthub/core/model/Module.h"

namespace qvporthub {

class CModuleTCPClient : public CModule {
public:
    explicit CModuleTCPClient(CModuleMgr* owner) : CModuleTCPClient(owner, kModuleTcpClient) {}

    std::string Describe() const override;
    void SaveXml(pugi::xml_node& node) const override;
    void LoadXml(const pugi::xml_node& node) override;

    std::int32_t m_nListenPort = 6000;   // llistenport
    std::string m_strBindAddr;           // lbndip
    std::int32_t m_nConflict = 0;        // conflict: flags sent with every open request

protected:
    CModuleTCPClient(CModuleMgr* owner, std::int32_t kind) : CModule(owner, kind) {}
};

class CModuleTCPPnP : public CModuleTCPClient {
public:
    explicit CModuleTCPPnP(CModuleMgr* owner) : CModuleTCPClient(owner, kModuleTcpPnP) {}
    std::string Describe() const override;
};

} // namespace qvporthub
