#pragma once
// Serial channels: a virtual COM port mapped to a gateway serial port, over an RT link
// (kind 0) or through the platform session (kind 5).
#include "porthub/core/model/Module.h"

namespace qvporthub {

class CModuleSerial : public CModule {
public:
    explicit CModuleSerial(CModuleMgr* owner) : CModuleSerial(owner, kModuleSerial) {}

    std::string Describe() const override;
    void SaveXml(pugi::xml_node& node) const override;
    void LoadXml(const pugi::xml_node& node) override;

    std::string m_strLocalPort;   // lport: the virtual COM port's name

protected:
    CModuleSerial(CModuleMgr* owner, std::int32_t kind) : CModule(owner, kind) {}
};

class CModuleSerialPnP : public CModuleSerial {
public:
    explicit CModuleSerialPnP(CModuleMgr* owner) : CModuleSerial(owner, kModuleSerialPnP) {}
    std::string Describe() const override;
};

} // namespace qvporthub
