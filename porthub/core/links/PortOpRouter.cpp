/*
 * Finds the channel a port reply is meant for and calls its run window, giving back how many
 * windows were called. The sub-command picks the path: block sub-commands and the PnP link look
 * the channel up by kind and GUID, the port state by SN and GUID, and the link echo by a kind
 * carried in the data. The overload taking a TPortReply only unpacks it for the other one.
 */
#include "porthub/core/links/PortOpRouter.h"

#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/ModuleMgr.h"

namespace qvporthub {

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

IChannelRunWnd* WindowOf(const CModule* module)
{
    return module ? module->RunWnd() : nullptr;
}

} // namespace

int PortOpRouter::Route(const CModuleMgr* mgr, Link link, const std::string& sn,
                        const qvsys::TGuid& guid, std::int32_t subCommand, std::int32_t code,
                        const std::string& text, std::int32_t length, const std::uint8_t* data)
{
    if (mgr == nullptr)
        return 0;
    const auto sub = static_cast<std::uint32_t>(subCommand);
    auto portReply = [&](std::int32_t kind) {
        IChannelRunWnd* wnd = WindowOf(mgr->FindByKindGuid(kind, guid));
        if (wnd == nullptr)
            return 0;
        wnd->OnPortReply(0, sn, guid, sub, code, text, length, length > 0 ? data : nullptr);
        return 1;
    };

    const int kind = PortOpBody::KindOf(subCommand);
    if (kind >= 0)
        return portReply(kind);
    if (subCommand == PORTOP_PNP_LINK)
        return portReply(kModuleSerialPnP) + portReply(kModuleTcpPnP);
    if (subCommand == PORTOP_PORT_STATE && link == Link::Platform) {
        const CModule* module = mgr->FindBySnGuid(sn, guid);
        IChannelRunWnd* wnd = WindowOf(module);
        // A window implies a module, because WindowOf gives null for a null one, so m_nKind can be
        // read here.
        if (wnd == nullptr || module->m_nKind == kModuleSerialPnP ||
            module->m_nKind == kModuleTcpPnP)
            return 0;
        wnd->OnGatewayText(code, text);
        return 1;
    }
    if (subCommand == PORTOP_LINK_ECHO && link == Link::RT && length == 8 && data != nullptr) {
        // Bytes 05 00 00 00 01 00 00 00 give count 5 and echoKind 1.
        const std::uint32_t count = Le32(data);
        const std::uint32_t echoKind = Le32(data + 4);
        if (echoKind != kModuleSerial && echoKind != kModuleTcpClient &&
            echoKind != kModulePPClient)
            return 0;
        IChannelRunWnd* wnd =
            WindowOf(mgr->FindByKindGuid(static_cast<std::int32_t>(echoKind), guid));
        if (wnd == nullptr)
            return 0;
        wnd->OnLatencyEcho(sn, guid, sub, count);
        return 1;
    }
    return 0;
}

int PortOpRouter::Route(const CModuleMgr* mgr, Link link, const TPortReply& reply)
{
    return Route(mgr, link, reply.sn, reply.guid, reply.subCommand, reply.code, reply.text,
                 static_cast<std::int32_t>(reply.data.size()),
                 reinterpret_cast<const std::uint8_t*>(reply.data.data()));
}

} // namespace qvporthub
