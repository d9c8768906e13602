// Port requests of the channels that go through the platform (RM_CMD_PORT, 601). They are
// sent once and never awaited or repeated; the replies come back through OnPortReply.
#include "porthub/core/links/RMClientWnd.h"

#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/RMClientSocket.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/PortHubState.h"

#include <string_view>

namespace qvporthub {

void CRMClientWnd::BeginPortOp(const CModule& module, std::int32_t subCommand)
{
    m_request.Reset();
    PortOpBody::WriteHead(m_request, module.m_strBoxSn, module.m_guid, subCommand);
}

void CRMClientWnd::SendPortOp(const char* logText)
{
    SendRequest(RM_CMD_PORT, 0);
    if (logText)
        WriteLog(0, 0, logText);
}

void CRMClientWnd::RequestPnPLink(const CModule& module, std::int32_t v1, std::int32_t v2,
                                  std::int32_t v3, const std::string& text)
{
    BeginPortOp(module, PORTOP_PNP_LINK);
    m_request.WriteInt32(v1);
    m_request.WriteInt32(v2);
    m_request.WriteInt32(v3);
    m_request.WriteString(text);
    SendPortOp("请求打开端口");
}

void CRMClientWnd::ReportPortState(const CModule& module, std::int32_t state,
                                   const std::string& gwAddr, std::int32_t v1, std::int32_t v2,
                                   std::int32_t v3)
{
    BeginPortOp(module, PORTOP_PORT_STATE);
    m_request.WriteInt32(state);
    m_request.WriteString(gwAddr);
    m_request.WriteInt32(v1);
    m_request.WriteInt32(v2);
    m_request.WriteInt32(v3);
    m_request.WriteString(std::string());
    SendPortOp("请求打开端口");
}

void CRMClientWnd::RequestSerialOpen(const CModule& module, std::int32_t subCommand,
                                     std::int32_t value)
{
    const TModuleParams& p = module.m_params;
    BeginPortOp(module, subCommand);
    m_request.WriteInt32(value);
    m_request.WriteInt32(0);
    m_request.WriteInt32(p.m_nSpeed);
    m_request.WriteInt32(p.m_nPort);
    m_request.WriteInt32(p.m_nBaud);
    m_request.WriteInt32(p.m_nDataBits);
    m_request.WriteInt32(p.m_nStopBits);
    m_request.WriteInt32(p.m_nParity);
    SendPortOp("请求打开端口");
}

void CRMClientWnd::RequestSerialClose(const CModule& module, std::int32_t subCommand)
{
    BeginPortOp(module, subCommand);
    SendPortOp("请求关闭端口");
}

void CRMClientWnd::RequestTcpOpen(const CModule& module, std::int32_t subCommand,
                                  std::int32_t v1, std::int32_t v2)
{
    const TModuleParams& p = module.m_params;
    BeginPortOp(module, subCommand);
    m_request.WriteInt32(v1);
    m_request.WriteInt32(v2);
    m_request.WriteInt32(0);
    m_request.WriteString(p.m_strTcpTarAddr);
    m_request.WriteInt32(p.m_nTcpTarPort);
    m_request.WriteString(p.m_strTcpBindAddr);
    m_request.WriteInt32(p.m_nTcpBindPort);
    SendPortOp("请求打开TCP端口");
}

void CRMClientWnd::RequestTcpClose(const CModule& module, std::int32_t subCommand)
{
    BeginPortOp(module, subCommand);
    SendPortOp("请求关闭TCP端口");
}

void CRMClientWnd::SendPortData(const CModule& module, std::int32_t subCommand, const void* data,
                                std::int32_t length, std::int32_t sessionUid,
                                std::int32_t closeFlag)
{
    const CPortHubState& app = PortHubApp();
    BeginPortOp(module, subCommand);
    if (subCommand == PORTOP_TCPCLIENT_MS + PORTOP_DATA) {
        m_request.WriteInt32(sessionUid);
        m_request.WriteInt32(closeFlag);
        m_request.WriteInt32(0);
        m_request.WriteInt32(0);
    }
    const std::string_view key(reinterpret_cast<const char*>(app.m_scrambleKey.data()),
                               app.m_scrambleKey.size());
    PortDataBody::Write(m_request, data, length, app.m_nPackThreshold, key);
    // Data that does not fit the request archive is not sent cut.
    if (m_request.HasOverflow())
        return;
    SendPortOp(nullptr);
}

} // namespace qvporthub
