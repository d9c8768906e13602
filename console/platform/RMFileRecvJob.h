#pragma once
// RMFileRecvJob: the link window's running file receive. Pieces are kept by index until the
// count and the byte total both match; only then is the image put together and written.
#include "common/sys/Guid.h"
#include "console/platform/RMFileHead.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qvconsole {

struct RMFileRecvJob {
    TRMFileHead m_head;
    qvsys::TGuid m_guid;
    std::int32_t m_nValue = 0;
    std::int32_t m_nPieceCount = 0;
    std::int64_t m_nImageBytes = 0;   // header value word of the first piece
    std::int64_t m_nBytesReceived = 0;
    std::int64_t m_tmLastPiece = 0;
    bool m_bComplete = false;
    std::map<std::int32_t, std::vector<std::uint8_t>> m_pieces; // by index

    // Results of AddPiece.
    static constexpr int kAdded = 0;
    static constexpr int kAlreadyHeld = 1;
    static constexpr int kNoPlace = -1;
    // 1 when complete already or the index is held, 0 when stored, -1 when the piece cannot
    // be placed (index outside the count, or more bytes than the image holds).
    int AddPiece(std::int32_t index, const std::uint8_t* bytes, std::int32_t length);

    // Results of Finish.
    static constexpr int kFinished = 0;
    static constexpr int kUnpackError = -1;    // "文件解压错误!"
    static constexpr int kCheckFailed = 2;     // "文件校验失败!"
    static constexpr int kWriteFailed = -3;    // "文件写入错误!" or "文件名称错误!"
    // Puts the image together (the pieces are freed), reads its head and writes the file
    // as workDir/SN/file name. SN and file name must each be one plain name; the file is
    // written beside its place and moved there, so a failed write leaves an older file whole.
    int Finish(const std::filesystem::path& workDir, std::string& text);
};

} // namespace qvconsole
