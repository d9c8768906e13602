#pragma once
// The LogonReply body and the configuration XML it carries, and where the console keeps
// their values in the application state.
//
//   int32 error (0 = success), string reason, int32 feature level, string configuration XML,
//   int32 rights ex, int32 rights, int32 (ignored), int32 word 8, int32 third rights word,
//   int32 word 10, [sub-code >= 1: int32, int32 extension words],
//   [sub-code >= 2: string firmware version "a.b.c.d"]
#include <cstdint>
#include <optional>
#include <string>

#include "console/model/VQAppState.h"

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

struct TRMLogonReply {
    std::int32_t error = 0;
    std::string reason;
    std::int32_t featureLevel = 0;
    std::string configXml;
    std::int32_t rightsEx = 0;
    std::int32_t rights = 0;
    std::int32_t ignored = 0;
    std::int32_t word8 = 0;
    std::int32_t rights3 = 0;
    std::int32_t word10 = 0;
    std::int32_t ext[2] = {0, 0};
    std::optional<std::string> firmware;

    // Reads the fields the sub-code announces; a short body leaves zeros and empty texts.
    void Read(qvwire::CBinArchive& ar, std::uint16_t subCode);
    // Stores feature level, rights words, further words and (sub-code >= 1) the extension
    // words into the application state.
    void StoreValues(CVQAppState& app, std::uint16_t subCode) const;
};

// The configuration XML: <root hdsf=".." cfgflg=".."><tdb ip=".." pt=".." inm=".." flg=".."/></root>
struct TRMLogonConfig {
    std::int32_t hdsFlags = 0;
    std::int32_t cfgFlags = 0;
    bool hasTdb = false;
    std::string tdbHost;
    std::int32_t tdbPort = 0;
    std::string tdbName;
    std::int32_t tdbFlag = 0;

    // nullopt when the text is not well-formed XML.
    static std::optional<TRMLogonConfig> Parse(const std::string& xml);
    // Flags always; the history-database members only when "tdb" was there.
    void Store(CVQAppState& app) const;
};

// Where the logon reply's values live in the application state.
inline std::int32_t& AppFeatureLevel(CVQAppState& app) { return app.m_anLogonValues[0]; }
inline std::int32_t& AppHdsFlags(CVQAppState& app) { return app.m_anLogonValues[1]; }
inline std::int32_t& AppCfgFlags(CVQAppState& app) { return app.m_anLogonValues[2]; }
inline std::int32_t& AppRightsWord3(CVQAppState& app) { return app.m_anLogonReply[0]; }
inline std::int32_t& AppLogonWord8(CVQAppState& app) { return app.m_anLogonReply[1]; }
inline std::int32_t& AppLogonWord10(CVQAppState& app) { return app.m_anLogonReply[2]; }
inline std::int32_t* AppLogonExtWords(CVQAppState& app) { return app.m_anLogonExtra2; }

} // namespace qvconsole
