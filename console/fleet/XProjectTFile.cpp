/*
 * Pairs a local file with the transfer head that describes it to the gateway, and turns the two
 * into an upload image on demand. The constructor only fills the head and does not touch the disk.
 * LoadForUpload then checks the file, completes the head and has it build the image in m_buffer.
 */
#include "console/fleet/XProjectTFile.h"

#include "common/text/Gbk.h"
#include "common/text/StringFormat.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"

#include <fstream>

namespace qvconsole {

namespace fs = std::filesystem;

CXProjectTFile::CXProjectTFile(CXBox* box, fs::path localPath, std::int32_t pieceSize,
                               std::int32_t timeout, std::int32_t kind, const std::string& subDir,
                               const std::string& fileName)
    : m_pBox(box), m_strLocalPath(std::move(localPath))
{
    m_head.Init();
    m_head.m_strSN = box ? box->m_strSN : std::string();
    m_head.m_nValue = kind;
    m_head.m_nPieceSize = pieceSize;
    m_head.m_nTimeout = timeout;
    m_head.m_strSubDir = subDir;
    m_head.m_strFileName = fileName;
    m_strOperator = App().m_strEnt + "." + App().m_strUser;
}

CXProjectTFile::~CXProjectTFile()
{
    m_head.Free();
}

// Returns -1 when the file is missing, cannot be opened or has no target name, and -2 when it is
// empty, its size cannot be read or the head fails to load it.
int CXProjectTFile::LoadForUpload(std::string& errorText, int md5)
{
    const std::string shown = qvtext::Utf8ToGbkLossy(m_strLocalPath.string());
    std::error_code ec;
    if (m_strLocalPath.empty() || !fs::is_regular_file(m_strLocalPath, ec)) {
        errorText = qvtext::FormatStdStringAny("本地文件不存在 File=%s", shown.c_str());
        return -1;
    }
    std::ifstream in(m_strLocalPath, std::ios::binary);
    if (!in) {
        errorText = qvtext::FormatStdStringAny("本地文件损坏.Err0,请检查本机病毒防火墙及相关权限! File=%s", shown.c_str());
        return -1;
    }
    if (fs::file_size(m_strLocalPath, ec) == 0 || ec) {
        errorText = qvtext::FormatStdStringAny("本地文件损坏.Err1,请检查本机病毒防火墙及相关权限! File=%s", shown.c_str());
        return -2;
    }
    // Blanks around the target name are cut: " a.bin " becomes "a.bin". A name of blanks only
    // becomes empty and is refused below.
    const auto first = m_head.m_strFileName.find_first_not_of(" \t\r\n");
    const auto last = m_head.m_strFileName.find_last_not_of(" \t\r\n");
    m_head.m_strFileName = first == std::string::npos ? std::string()
                                                      : m_head.m_strFileName.substr(first, last - first + 1);
    if (m_head.m_strFileName.empty()) {
        errorText = qvtext::FormatStdStringAny("目标文件名错误! File=%s", m_head.m_strFileName.c_str());
        return -1;
    }
    // Copied at load time, so a version or operator set after construction still reaches the head.
    m_head.m_strVersion = m_strLocalVer;
    m_head.m_strOperator = m_strOperator;
    m_buffer.clear();
    const std::int32_t pver = m_pBox ? m_pBox->m_nPver : 0;
    if (m_head.Load(m_strLocalPath, pver, md5 != 0, m_buffer, errorText) != 0) {
        // clear() alone keeps the capacity; shrink_to_fit asks for the memory of a partly built
        // image to be given back too.
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        return -2;
    }
    return 0;
}

} // namespace qvconsole
