/*
 * Binds a customer plug-in's C entry points to function pointers and wraps each call so that
 * callers deal in strings and a result code. Load comes first and decides by kind which pointers
 * are filled; a wrapper whose pointer is null returns the default TResult without calling out.
 * Output passes through fresh buffers made for the one call, so nothing a plug-in wrote earlier
 * can show up in a later reply.
 */
#include "porthub/channels/customer/ExStartModule.h"

#include "common/sys/WinFileNames.h"

#include <cstring>
#include <memory>

namespace qvporthub {

namespace {

// One zero-filled output buffer with its length word.
struct TOutBuffer {
    // make_unique value-initialises the array, which is what makes it all zeros. It lives on the
    // heap because most calls need two of these 65535-byte blocks at once.
    TOutBuffer() : bytes(std::make_unique<char[]>(CExStartModule::kBufferSize)) {}
    // The text up to its first NUL inside the buffer, when the plug-in left a length.
    std::string Text() const
    {
        // Only the sign of the length counts, not its size: a length of 3 beside the text "abcdef"
        // still yields "abcdef".
        if (length <= 0)
            return {};
        // strnlen stops at the buffer's end, so a plug-in that writes no NUL gives at most 65535
        // bytes.
        return std::string(bytes.get(), ::strnlen(bytes.get(), CExStartModule::kBufferSize));
    }
    std::unique_ptr<char[]> bytes;
    int length = CExStartModule::kBufferSize;
};

} // namespace

std::filesystem::path CExStartModule::PluginPath(const std::filesystem::path& exeDir, const char* windowsName)
{
    return exeDir / qvsys::NativeFileName(windowsName);
}

void CExStartModule::Unbind()
{
    m_pGetParams = nullptr;
    m_pGetSMSCode = nullptr;
    m_pGetParams2 = nullptr;
    m_pGetToken2 = nullptr;
    m_pAddLog = nullptr;
}

int CExStartModule::Load(const std::filesystem::path& file, int kind)
{
    // The pointers of an earlier load go before the library is touched, so a failed load leaves
    // none that could still be called.
    Unbind();
    // A bare name would go through the loader's search path: always name the file.
    if (!m_lib.Load(file.is_absolute() ? file : std::filesystem::absolute(file)))
        return -1;
    // Stays 0 for a kind other than 1 and 2, which therefore ends loaded with every pointer null.
    int result = 0;
    if (kind == 1) {
        m_pGetParams = m_lib.Function<FnGetParams>("GetParams");
        if (!m_pGetParams)
            result = -2;
    } else if (kind == 2) {
        // Both are looked up before either is tested, since a lack of one or the other gives the
        // same -2. The later two are tried one at a time to keep -3 and -4 apart.
        m_pGetSMSCode = m_lib.Function<FnGetSMSCode>("GetSMSCode");
        m_pGetParams2 = m_lib.Function<FnGetParams2>("GetParams2");
        if (!m_pGetSMSCode || !m_pGetParams2)
            result = -2;
        else if (!(m_pGetToken2 = m_lib.Function<FnGetToken2>("GetToken2")))
            result = -3;
        else if (!(m_pAddLog = m_lib.Function<FnAddLog>("AddLog")))
            result = -4;
    }
    // A partly bound plug-in is not kept. The pointers are cleared before the unload, as they
    // point into the library's code.
    if (result != 0) {
        Unbind();
        m_lib.Unload();
    }
    return result;
}

CExStartModule::TResult CExStartModule::GetParams(const std::string& sn, int kind,
                                                  const std::filesystem::path& xml) const
{
    TResult r;
    if (!m_pGetParams)
        return r;
    TOutBuffer out;
    r.m_nResult = m_pGetParams(sn.c_str(), kind, xml.c_str(), out.bytes.get(), &out.length);
    r.m_strReply = out.Text();
    return r;
}

CExStartModule::TResult CExStartModule::GetSMSCode(const std::filesystem::path& xml, const std::string& user,
                                                   const std::string& password) const
{
    TResult r;
    if (!m_pGetSMSCode)
        return r;
    // Reply and log have separate buffers and length words, so one can come back empty while the
    // other holds text.
    TOutBuffer reply, log;
    r.m_nResult = m_pGetSMSCode(xml.c_str(), user.c_str(), password.c_str(), reply.bytes.get(), &reply.length,
                                log.bytes.get(), &log.length);
    r.m_strReply = reply.Text();
    r.m_strLog = log.Text();
    return r;
}

CExStartModule::TResult CExStartModule::GetParams2(const std::filesystem::path& xml, const std::string& user,
                                                   const std::string& password, const std::string& code) const
{
    TResult r;
    if (!m_pGetParams2)
        return r;
    TOutBuffer reply, log;
    r.m_nResult = m_pGetParams2(xml.c_str(), user.c_str(), password.c_str(), code.c_str(), reply.bytes.get(),
                                &reply.length, log.bytes.get(), &log.length);
    r.m_strReply = reply.Text();
    r.m_strLog = log.Text();
    return r;
}

CExStartModule::TResult CExStartModule::GetToken2(const std::filesystem::path& xml, const std::string& user,
                                                  const std::string& password, const std::string& code,
                                                  const std::string& sn) const
{
    TResult r;
    if (!m_pGetToken2)
        return r;
    TOutBuffer reply, log;
    r.m_nResult = m_pGetToken2(xml.c_str(), user.c_str(), password.c_str(), code.c_str(), sn.c_str(),
                               reply.bytes.get(), &reply.length, log.bytes.get(), &log.length);
    r.m_strReply = reply.Text();
    r.m_strLog = log.Text();
    return r;
}

CExStartModule::TResult CExStartModule::AddLog(const std::filesystem::path& xml, int event, const std::string& sn,
                                               const std::string& user) const
{
    TResult r;
    if (!m_pAddLog)
        return r;
    // The entry point's signature demands both buffers, but their texts are dropped: the caller
    // gets the result code alone.
    TOutBuffer reply, log;
    r.m_nResult = m_pAddLog(xml.c_str(), event, sn.c_str(), user.c_str(), reply.bytes.get(), &reply.length,
                            log.bytes.get(), &log.length);
    return r;
}

} // namespace qvporthub
