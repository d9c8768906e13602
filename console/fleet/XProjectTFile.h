#pragma once
// CXProjectTFile: one entry of the maintenance window's update list: a local file, the
// transfer head it goes to the gateway with, and its image once loaded for upload.
#include "console/platform/RMFileHead.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvconsole {

class CXBox;

class CXProjectTFile {
public:
    CXProjectTFile(CXBox* box, std::filesystem::path localPath, std::int32_t pieceSize,
                   std::int32_t timeout, std::int32_t kind, const std::string& subDir,
                   const std::string& fileName);
    ~CXProjectTFile();

    // 0 when the buffer holds the transfer image; -1 or -2 with the error text otherwise.
    // md5: the digest of packed data (else SHA-256).
    int LoadForUpload(std::string& errorText, int md5);

    CXBox* m_pBox;
    std::filesystem::path m_strLocalPath;
    std::string m_strOperator;
    TRMFileHead m_head;
    std::string m_strLocalVer;
    std::string m_strDeviceVer;
    std::vector<std::uint8_t> m_buffer;
};

} // namespace qvconsole
