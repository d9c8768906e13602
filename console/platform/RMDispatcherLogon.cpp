/*
 * Decodes the logon reply and the configuration XML inside it into plain structs, then copies
 * their values into the application state. Read and StoreValues must get the same sub-code, since
 * it decides which trailing fields exist; Parse and Store follow separately for the configuration
 * text.
 */
#include "console/platform/RMDispatcherLogon.h"

#include <cstdlib>

#include <pugixml.hpp>

#include "common/wire/BinArchive.h"

namespace qvconsole {

void TRMLogonReply::Read(qvwire::CBinArchive& ar, std::uint16_t subCode)
{
    // The order of these reads is the wire layout. Even the ignored word must be read, or every
    // field after it would shift by four bytes.
    ar.ReadInt32(error);
    ar.ReadString(reason);
    ar.ReadInt32(featureLevel);
    ar.ReadString(configXml);
    ar.ReadInt32(rightsEx);
    ar.ReadInt32(rights);
    ar.ReadInt32(ignored);
    ar.ReadInt32(word8);
    ar.ReadInt32(rights3);
    ar.ReadInt32(word10);
    if (subCode >= 1) {
        ar.ReadInt32(ext[0]);
        ar.ReadInt32(ext[1]);
    }
    // Sub-codes add up: 2 brings the two extension words and then the firmware text.
    if (subCode >= 2) {
        std::string fw;
        ar.ReadString(fw);
        firmware = std::move(fw);
    }
}

void TRMLogonReply::StoreValues(CVQAppState& app, std::uint16_t subCode) const
{
    AppFeatureLevel(app) = featureLevel;
    app.m_dwRightsEx = static_cast<std::uint32_t>(rightsEx);
    app.m_dwRights = static_cast<std::uint32_t>(rights);
    AppRightsWord3(app) = rights3;
    AppLogonWord8(app) = word8;
    AppLogonWord10(app) = word10;
    // With sub-code 0 the extension words of an earlier logon stay in the state.
    if (subCode >= 1) {
        AppLogonExtWords(app)[0] = ext[0];
        AppLogonExtWords(app)[1] = ext[1];
    }
}

std::optional<TRMLogonConfig> TRMLogonConfig::Parse(const std::string& xml)
{
    pugi::xml_document doc;
    // GBK bytes pass through unchanged when read as UTF-8.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    TRMLogonConfig cfg;
    const pugi::xml_node root = doc.child("root");
    // A missing root or attribute yields an empty text, which atoi turns into 0, so well-formed
    // XML without these names still gives a usable result.
    cfg.hdsFlags = std::atoi(root.attribute("hdsf").value());
    cfg.cfgFlags = std::atoi(root.attribute("cfgflg").value());
    if (const pugi::xml_node tdb = root.child("tdb")) {
        cfg.hasTdb = true;
        cfg.tdbHost = tdb.attribute("ip").value();
        cfg.tdbPort = std::atoi(tdb.attribute("pt").value());
        cfg.tdbName = tdb.attribute("inm").value();
        cfg.tdbFlag = std::atoi(tdb.attribute("flg").value());
    }
    return cfg;
}

void TRMLogonConfig::Store(CVQAppState& app) const
{
    AppHdsFlags(app) = hdsFlags;
    AppCfgFlags(app) = cfgFlags;
    // Without a tdb element the former history server settings are kept, not blanked.
    if (!hasTdb)
        return;
    app.m_strTsdbHost = tdbHost;
    app.m_nTsdbPort = tdbPort;
    app.m_strTsdbName = tdbName;
    app.m_nTsdbFlag = tdbFlag;
}

} // namespace qvconsole
