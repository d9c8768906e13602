/*
 * Fills the unattended-start record from a semicolon-separated launch line or from XML text, and
 * converts its password to and from encrypted hex. Both readers write the same members, so
 * whichever runs later wins for the fields it reads. Only the XML path can enable the record, and
 * only when DecodePassword finds the check marker in the decrypted text. Without that, Load sets
 * the platform generation back to 0, even if a launch line had set it.
 */
#include "porthub/core/model/AutoRunning.h"

#include <cstdlib>
#include <vector>

#include <pugixml.hpp>

#include "common/text/StringSplit.h"
#include "common/text/TextCase.h"
#include "common/wire/Crypto.h"
#include "porthub/core/model/ModuleXml.h"
#include "porthub/core/model/PortHubState.h"

namespace qvporthub {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two characters read as a hex scan does: the leading hex digits, 0 when there are none.
std::uint8_t ScanHexPair(char a, char b)
{
    // A bad first character yields 0 and a bad second one leaves a single digit: "4F" gives 79,
    // "4G" gives 4 and "G4" gives 0.
    const int hi = HexDigit(a);
    if (hi < 0)
        return 0;
    const int lo = HexDigit(b);
    return static_cast<std::uint8_t>(lo < 0 ? hi : hi * 16 + lo);
}

} // namespace

bool CAutoRunning::ReadLaunchLine(const std::string& line, const std::string& handedPassword)
{
    std::vector<std::string> fields;
    qvtext::SplitString(line.c_str(), ';', fields);
    // Too few fields leave the whole record as it was.
    if (fields.size() < 9)
        return false;
    m_nPlatVer = std::atoi(fields[0].c_str());
    // atoi gives 0 for text that is not a number, so such a line is refused here too. Only
    // m_nPlatVer has changed by then.
    if (m_nPlatVer != 1 && m_nPlatVer != 2) {
        m_nPlatVer = 0;
        return false;
    }
    m_strServer = fields[1];
    m_nPort = std::atoi(fields[2].c_str());
    // fields[3] is skipped; the indexes follow the position in the line.
    m_strEnt = fields[4];
    m_strUser = fields[5];
    m_strPassword = fields[6].empty() ? handedPassword : fields[6];
    m_nPortKind = std::atoi(fields[7].c_str());
    m_strBoxSn = fields[8];
    return true;
}

std::string CAutoRunning::EncodePassword(const std::string& password, std::string_view key,
                                         std::string_view marker)
{
    std::string plain = password;
    plain.append(marker);
    // The pad is 1 to 16 bytes, each holding the pad length. With the 54-character default marker,
    // an 8-character password makes 62 bytes and gets 2 more, giving 128 hex digits; a
    // 10-character one makes 64 and gets a full block of 16.
    const std::size_t pad = qvwire::kAesBlockSize - plain.size() % qvwire::kAesBlockSize;
    plain.append(pad, static_cast<char>(pad));
    std::string cipher(plain.size(), '\0');
    if (!qvwire::Aes128CbcEncrypt(key, plain.data(), plain.size(), cipher.data()))
        return {};
    return qvwire::HexUpper(cipher.data(), cipher.size());
}

bool CAutoRunning::DecodePassword(std::string_view text, std::string_view key,
                                  std::string_view marker, std::string& password)
{
    const std::string hex = qvtext::TrimStdString(text);
    // Integer division drops an odd last digit. The byte count must then be a whole number of
    // cipher blocks. An empty marker is refused because find would match it at position 0 and
    // accept any text.
    const std::size_t count = hex.size() / 2;
    if (count == 0 || count % qvwire::kAesBlockSize != 0 || marker.empty())
        return false;
    std::vector<std::uint8_t> cipher(count);
    for (std::size_t i = 0; i < count; ++i)
        cipher[i] = ScanHexPair(hex[2 * i], hex[2 * i + 1]);
    // The extra zero byte ends the string built below even when the plaintext contains no zero.
    std::vector<char> plain(count + 1, '\0');
    if (!qvwire::Aes128CbcDecrypt(key, cipher.data(), count, plain.data()))
        return false;
    const std::string decoded(plain.data());   // up to the first zero byte
    const std::size_t at = decoded.find(marker);
    if (at == std::string::npos)
        return false;
    // The padding needs no removal, since it follows the marker and is cut off with it. The output
    // is assigned only on success.
    password = decoded.substr(0, at);
    return true;
}

int CAutoRunning::Load(std::string_view xml, const std::filesystem::path& folder)
{
    pugi::xml_document doc;
    // encoding_utf8 keeps pugixml from converting: the GBK bytes stay as they are.
    const pugi::xml_parse_result parsed =
        xml.empty() ? doc.load_file((folder / kFileName).c_str(), pugi::parse_default, pugi::encoding_utf8)
                    : doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return -1;
    const pugi::xml_node root = doc.child("root");
    if (!root) {
        // A document without a root element still ends in an interactive start, unless an earlier
        // load enabled the record.
        if (!m_bEnabled)
            m_nPlatVer = 0;
        return 0;
    }
    m_nPlatVer = GetInt(root, "platver");
    m_nDaemonPort = GetInt(root, "daemon_port");
    m_strQuitString = GetText(root, "quit_string");

    const pugi::xml_node zcfg = root.child("zcfg");
    if (zcfg) {
        m_strServer = GetText(zcfg, "addr");
        m_nPort = GetInt(zcfg, "port");
        m_strEnt = GetText(zcfg, "eid");
        m_strUser = GetText(zcfg, "user");
        m_nPortKind = GetInt(zcfg, "portkind");
        m_strBoxSn = GetText(zcfg, "boxsn");
        std::string password;
        // The encrypted password is the element's own text, while the other settings are its
        // attributes. They are stored even if decoding fails.
        if (DecodePassword(zcfg.text().get(), m_strAutorunKey, m_strCheckMarker, password)) {
            m_strPassword = password;
            m_bEnabled = 1;
        }
    }
    // The kind's element is looked for only after zcfg, in document order.
    const pugi::xml_node from = zcfg ? zcfg : pugi::xml_node();
    // next_sibling sees only later elements, so a serial element placed before zcfg is not found.
    // Without zcfg the search covers all children of root, and the port kind is the one the record
    // already held.
    auto after = [&](const char* name) {
        return from ? from.next_sibling(name) : root.child(name);
    };
    if (m_nPortKind == kModuleSerial) {
        if (const pugi::xml_node serial = after("serial")) {
            m_params.m_nPort = GetInt(serial, "port");
            // The file spells this attribute "band", so the name must stay as it is.
            m_params.m_nBaud = GetInt(serial, "band");
            m_params.m_nDataBits = GetInt(serial, "databit");
            m_params.m_nStopBits = GetInt(serial, "stopbit");
            m_params.m_nParity = GetInt(serial, "parity");
            m_params.m_nSpeed = GetInt(serial, "speed");
        }
    } else if (m_nPortKind == kModuleTcpClient) {
        if (const pugi::xml_node tcp = after("tcpclient")) {
            m_nListenPort = GetInt(tcp, "listenport");
            m_strBindAddr = GetText(tcp, "bindip");
            m_params.m_strTcpTarAddr = GetText(tcp, "u_tarip");
            m_params.m_nTcpTarPort = GetInt(tcp, "u_tarport");
            m_params.m_strTcpBindAddr = GetText(tcp, "u_bindip");
            m_params.m_nTcpBindPort = GetInt(tcp, "u_bindport");
        }
    } else if (m_nPortKind == kModulePPClient) {
        if (const pugi::xml_node ppv = after("ppv")) {
            m_nDyLink = GetInt(ppv, "dylink");
            m_strLocalIpAddr = GetText(ppv, "local_ipaddr");
            m_nAutoStart = GetInt(ppv, "autostart");
        }
    }
    // A password that does not decode gives an interactive start.
    if (!m_bEnabled)
        m_nPlatVer = 0;
    return 0;
}

// The folder matters only when xml is empty, as the file is read only then.
int CAutoRunning::Load(std::string_view xml) { return Load(xml, PortHubApp().m_strExeDir); }

} // namespace qvporthub
