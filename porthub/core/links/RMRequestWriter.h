#pragma once
// CRMRequestWriter: what the platform session sends, written into one request archive and
// handed to the session's socket as a frame: the logon, the body-less asks (heartbeat, list),
// the status ask, KMsg records and the port requests of the channels (RM_CMD_PORT, sent once
// and never awaited or repeated). A request made while there is no socket goes nowhere.
// Owned by the platform session and run on its thread.
#include "common/wire/BinArchive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvporthub {

class CModule;
class CRMClientSocket;

class CRMRequestWriter {
public:
    static constexpr int kArchiveSize = 1 << 20;

    CRMRequestWriter();

    // The socket frames go to; null while the session has none.
    void SetSocket(CRMClientSocket* socket) { m_pSocket = socket; }

    // The sealed logon block with its send time, as `command`.
    void SendLogon(std::uint16_t command, const std::vector<std::uint8_t>& sealed,
                   std::int64_t now);
    // A request with no body (heartbeat, list).
    void SendBare(std::uint16_t command);
    void SendStatusAsk(std::uint16_t command);
    // One KMsg as RM_CMD_KMSG, header value 1; `extended` adds the extended header fields.
    void SendKMsg(bool extended, const std::string& sn, std::int32_t kind, std::int32_t param,
                  std::int32_t param2, const std::string& text, const void* data,
                  std::int32_t length);

    // Port requests through the platform.
    void RequestPnPLink(const CModule& module, std::int32_t v1, std::int32_t v2,
                        std::int32_t v3, const std::string& text);
    void ReportPortState(const CModule& module, std::int32_t state, const std::string& gwAddr,
                         std::int32_t v1, std::int32_t v2, std::int32_t v3);
    void RequestSerialOpen(const CModule& module, std::int32_t subCommand, std::int32_t value);
    // Serial and TCP closes: the bare head with the sub-command.
    void RequestClose(const CModule& module, std::int32_t subCommand);
    void RequestTcpOpen(const CModule& module, std::int32_t subCommand, std::int32_t v1,
                        std::int32_t v2);
    // Data that does not fit the archive is not sent cut: nothing goes. 0 when sent,
    // kNoSocket without a socket that takes it, kTooLong when it does not fit.
    static constexpr int kNoSocket = -1;
    static constexpr int kTooLong = -2;
    int SendPortData(const CModule& module, std::int32_t subCommand, const void* data,
                     std::int32_t length, std::int32_t sessionUid, std::int32_t closeFlag);

private:
    int Send(std::uint16_t command, std::uint32_t value = 0);
    void BeginPortOp(const CModule& module, std::int32_t subCommand);

    qvwire::CBinArchive m_request;
    CRMClientSocket* m_pSocket = nullptr;
};

} // namespace qvporthub
