#pragma once
// CExStartModule: a customer plug-in (a shared library beside the program) and its entry
// points. Kind 1 (QVPHExVelsor) supplies an unattended-start document; kind 2
// (QVPHExKelmaro) drives the customer logon: verification code, gateway list, token and
// server list, and the logon events.
//
// Every call hands the plug-in zero-filled 65535-byte output buffers with length words
// holding 65535; a text is taken up to its first NUL within the buffer, only when the
// plug-in left a length above 0.
#include "common/sys/SharedLib.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace qvporthub {

class CExStartModule {
public:
    static constexpr int kBufferSize = 65535;
    // Windows names of the plug-in files (the file-name table maps them to ours).
    static constexpr const char* kKelmaroDll = "QVPHExKelmaro.dll";
    static constexpr const char* kKelmaroXml = "QVPHExKelmaro.xml";
    static constexpr const char* kVelsorDll = "QVPHExVelsor.dll";
    static constexpr const char* kVelsorXml = "QVPHExVelsor.xml";

    using FnGetParams = int (*)(const char* sn, int kind, const char* xmlPath, char* out, int* outLen);
    using FnGetSMSCode = int (*)(const char* xmlPath, const char* user, const char* password,
                                 char* reply, int* replyLen, char* log, int* logLen);
    using FnGetParams2 = int (*)(const char* xmlPath, const char* user, const char* password,
                                 const char* code, char* reply, int* replyLen, char* log, int* logLen);
    using FnGetToken2 = int (*)(const char* xmlPath, const char* user, const char* password,
                                const char* code, const char* sn, char* reply, int* replyLen, char* log,
                                int* logLen);
    using FnAddLog = int (*)(const char* xmlPath, int event, const char* sn, const char* user,
                             char* reply, int* replyLen, char* log, int* logLen);

    // What a call gave back.
    struct TResult {
        int m_nResult = -1;
        std::string m_strReply;   // GBK
        std::string m_strLog;     // GBK
    };

    CExStartModule() = default;
    virtual ~CExStartModule() = default;
    CExStartModule(const CExStartModule&) = delete;
    CExStartModule& operator=(const CExStartModule&) = delete;

    // 0 bound; -1 the library does not load; kind 1: -2 no GetParams; kind 2: -2 no
    // GetSMSCode or GetParams2, -3 no GetToken2, -4 no AddLog (the library is unloaded
    // again). Another kind loads and binds nothing.
    int Load(const std::filesystem::path& file, int kind);
    bool IsLoaded() const { return m_lib.IsLoaded(); }

    FnGetParams m_pGetParams = nullptr;
    FnGetSMSCode m_pGetSMSCode = nullptr;
    FnGetParams2 m_pGetParams2 = nullptr;
    FnGetToken2 m_pGetToken2 = nullptr;
    FnAddLog m_pAddLog = nullptr;

    // The calls; a missing entry point gives result -1 and no text.
    TResult GetParams(const std::string& sn, int kind, const std::filesystem::path& xml) const;
    TResult GetSMSCode(const std::filesystem::path& xml, const std::string& user, const std::string& password) const;
    TResult GetParams2(const std::filesystem::path& xml, const std::string& user, const std::string& password,
                       const std::string& code) const;
    TResult GetToken2(const std::filesystem::path& xml, const std::string& user, const std::string& password,
                      const std::string& code, const std::string& sn) const;
    TResult AddLog(const std::filesystem::path& xml, int event, const std::string& sn, const std::string& user) const;

    // The plug-in files in a program folder (native names).
    static std::filesystem::path PluginPath(const std::filesystem::path& exeDir, const char* windowsName);

private:
    void Unbind();

    qvsys::CSharedLib m_lib;
};

} // namespace qvporthub
