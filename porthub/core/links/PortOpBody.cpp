/*
 * Writes the bodies of port operation requests into an archive, where the order of the write calls
 * is the wire format. Request bodies start with WriteHead; the open writers add their int32 values
 * and then addresses or slots. Values go out as given, without range checks.
 */
#include "porthub/core/links/PortOpBody.h"

#include "common/wire/BinArchive.h"
#include "porthub/core/model/Module.h"

namespace qvporthub {

int PortOpBody::KindOf(std::int32_t subCommand)
{
    // The sign test matters because -5 / 10 is 0 and -5 % 10 is below 4, which would pass as kind
    // 0. Within the range 43 gives 4 and 44 gives -1, as a block of ten uses only its first four
    // numbers.
    if (subCommand < 0 || subCommand >= 80)
        return -1;
    return subCommand % 10 < 4 ? subCommand / 10 : -1;
}

void PortOpBody::WriteHead(qvwire::CBinArchive& ar, const std::string& sn,
                           const qvsys::TGuid& guid, std::int32_t subCommand)
{
    ar.WriteString(sn);
    const auto bytes = guid.ToBytes();
    ar.WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
    ar.WriteInt32(subCommand);
}

void PortOpBody::WriteSerialOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                                 std::int32_t subCommand, std::int32_t timeout, const TModuleParams& p)
{
    WriteHead(ar, sn, guid, subCommand);
    // The timeout comes first here, but second in the UDP and CAN bodies.
    for (std::int32_t v : {timeout, 0, p.m_nSpeed, p.m_nPort, p.m_nBaud, p.m_nDataBits, p.m_nStopBits, p.m_nParity})
        ar.WriteInt32(v);
}

void PortOpBody::WriteAddressPair(qvwire::CBinArchive& ar, const std::string& tarAddr, std::int32_t tarPort,
                                  const std::string& bindAddr, std::int32_t bindPort)
{
    ar.WriteString(tarAddr);
    ar.WriteInt32(tarPort);
    ar.WriteString(bindAddr);
    ar.WriteInt32(bindPort);
}

void PortOpBody::WriteTcpOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                              std::int32_t subCommand, std::int32_t a, std::int32_t b, const TModuleParams& p)
{
    WriteHead(ar, sn, guid, subCommand);
    for (std::int32_t v : {a, b, 0})
        ar.WriteInt32(v);
    WriteAddressPair(ar, p.m_strTcpTarAddr, p.m_nTcpTarPort, p.m_strTcpBindAddr, p.m_nTcpBindPort);
}

void PortOpBody::WriteUdpOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                              std::int32_t subCommand, std::int32_t flags, std::int32_t timeout,
                              const TModuleParams& p)
{
    WriteHead(ar, sn, guid, subCommand);
    for (std::int32_t v : {flags, timeout, 0})
        ar.WriteInt32(v);
    WriteAddressPair(ar, p.m_strUdpTarAddr, p.m_nUdpTarPort, p.m_strUdpBindAddr, p.m_nUdpBindPort);
}

void PortOpBody::WriteProgLinkOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                                   std::int32_t subCommand, std::int32_t b, std::int32_t c, const TModuleParams& p,
                                   const std::string& text)
{
    // b and c land in the two leading value slots of the TCP body, so this request differs from a
    // TCP open only by the trailing text.
    WriteTcpOpen(ar, sn, guid, subCommand, b, c, p);
    ar.WriteString(text);
}

void PortOpBody::WriteCanOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                              std::int32_t subCommand, std::int32_t timeout, const TModuleParams& p)
{
    WriteHead(ar, sn, guid, subCommand);
    for (std::int32_t v : {0, timeout, 0})
        ar.WriteInt32(v);
    // No slot count is written, so the number of slots CanSlots yields is itself part of the
    // format.
    for (std::uint32_t slot : p.CanSlots())
        ar.WriteUInt32(slot);
}

void PortOpBody::WriteDataHead(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                               std::int32_t subCommand, std::int32_t uid, std::int32_t closeFlag)
{
    WriteHead(ar, sn, guid, subCommand);
    // Only sub-command 43 (40 + 3) carries these four values; for others uid and closeFlag are
    // ignored and the head stands alone before the data.
    if (subCommand == PORTOP_TCPCLIENT_MS + PORTOP_DATA) {
        for (std::int32_t v : {uid, closeFlag, 0, 0})
            ar.WriteInt32(v);
    }
}

} // namespace qvporthub
