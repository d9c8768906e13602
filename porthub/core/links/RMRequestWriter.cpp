#include "porthub/core/links/RMRequestWriter.h"

#include "common/wire/KMsg.h"
#include "common/wire/KMsgEnvelope.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/RMClientSocket.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/model/PortHubState.h"

#include <string_view>

namespace qvporthub {

CRMRequestWriter::CRMRequestWriter() : m_request(kArchiveSize) {}

int CRMRequestWriter::Send(std::uint16_t command, std::uint32_t value)
{
    if (!m_pSocket)
        return -1;
    return m_pSocket->SendFrame(command, m_request.Buffer(), m_request.Length(), value);
}

void CRMRequestWriter::SendLogon(std::uint16_t command, const std::vector<std::uint8_t>& sealed,
                                 std::int64_t now)
{
    m_request.Reset();
    m_request.WriteInt32(1);
    m_request.WriteInt32(static_cast<std::int32_t>(sealed.size()));
    m_request.WriteRaw(sealed.data(), static_cast<int>(sealed.size()));
    m_request.WriteUInt32(static_cast<std::uint32_t>(now));
    Send(command);
}

void CRMRequestWriter::SendBare(std::uint16_t command)
{
    m_request.Reset();
    Send(command);
}

void CRMRequestWriter::SendStatusAsk(std::uint16_t command)
{
    m_request.Reset();
    m_request.WriteInt32(0);
    m_request.WriteInt32(0);
    Send(command);
}

void CRMRequestWriter::SendKMsg(bool extended, const std::string& sn, std::int32_t kind,
                                std::int32_t param, std::int32_t param2, const std::string& text,
                                const void* data, std::int32_t length)
{
    m_request.Reset();
    // The extended fields travel only with sub-code 1: that is how readers know to expect
    // them.
    const std::uint16_t subCode = qvwire::KMsgEnvelope::WriteRequest(
        m_request, sn, 0, 0, std::string(), kind, param, param2, text, data, length, extended);
    if (m_pSocket)
        m_pSocket->SendFrame(qvwire::RM_CMD_KMSG, m_request.Buffer(), m_request.Length(), 1,
                             subCode);
}

void CRMRequestWriter::BeginPortOp(const CModule& module, std::int32_t subCommand)
{
    m_request.Reset();
    PortOpBody::WriteHead(m_request, module.m_strBoxSn, module.m_guid, subCommand);
}

void CRMRequestWriter::RequestPnPLink(const CModule& module, std::int32_t v1, std::int32_t v2,
                                      std::int32_t v3, const std::string& text)
{
    BeginPortOp(module, PORTOP_PNP_LINK);
    m_request.WriteInt32(v1);
    m_request.WriteInt32(v2);
    m_request.WriteInt32(v3);
    m_request.WriteString(text);
    Send(RM_CMD_PORT);
}

void CRMRequestWriter::ReportPortState(const CModule& module, std::int32_t state,
                                       const std::string& gwAddr, std::int32_t v1,
                                       std::int32_t v2, std::int32_t v3)
{
    BeginPortOp(module, PORTOP_PORT_STATE);
    m_request.WriteInt32(state);
    m_request.WriteString(gwAddr);
    m_request.WriteInt32(v1);
    m_request.WriteInt32(v2);
    m_request.WriteInt32(v3);
    m_request.WriteString(std::string());
    Send(RM_CMD_PORT);
}

void CRMRequestWriter::RequestSerialOpen(const CModule& module, std::int32_t subCommand,
                                         std::int32_t value)
{
    m_request.Reset();
    PortOpBody::WriteSerialOpen(m_request, module.m_strBoxSn, module.m_guid, subCommand, value, module.m_params);
    Send(RM_CMD_PORT);
}

void CRMRequestWriter::RequestClose(const CModule& module, std::int32_t subCommand)
{
    BeginPortOp(module, subCommand);
    Send(RM_CMD_PORT);
}

void CRMRequestWriter::RequestTcpOpen(const CModule& module, std::int32_t subCommand,
                                      std::int32_t v1, std::int32_t v2)
{
    m_request.Reset();
    PortOpBody::WriteTcpOpen(m_request, module.m_strBoxSn, module.m_guid, subCommand, v1, v2, module.m_params);
    Send(RM_CMD_PORT);
}

int CRMRequestWriter::SendPortData(const CModule& module, std::int32_t subCommand,
                                   const void* data, std::int32_t length,
                                   std::int32_t sessionUid, std::int32_t closeFlag)
{
    const CPortHubState& app = PortHubApp();
    m_request.Reset();
    PortOpBody::WriteDataHead(m_request, module.m_strBoxSn, module.m_guid, subCommand, sessionUid, closeFlag);
    PortDataBody::Write(m_request, data, length, app.m_nPackThreshold, app.ScrambleKey());
    if (m_request.HasOverflow())
        return kTooLong;
    return Send(RM_CMD_PORT) < 0 ? kNoSocket : 0;
}

} // namespace qvporthub
