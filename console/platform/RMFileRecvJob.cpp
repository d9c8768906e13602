/*
 * Gathers the pieces of one image and turns the finished image into a file. AddPiece takes pieces
 * in whatever order they come and sets m_bComplete once nothing is lacking; Finish is meant to
 * follow once, since it empties m_pieces. Finish joins the pieces, reads the head, unpacks if
 * needed, builds the path from the head's names and writes through WriteWhole.
 */
#include "console/platform/RMFileRecvJob.h"

#include "common/sys/Clock.h"
#include "common/sys/PlainName.h"

#include <cstring>
#include <fstream>
#include <system_error>

namespace qvconsole {

namespace {

bool WriteWhole(const std::filesystem::path& target, const std::uint8_t* data, std::size_t length)
{
    // The temporary file lies in the target's own folder, so the rename never has to cross to
    // another volume.
    std::filesystem::path temp = target;
    temp += ".qvpart";
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        if (length > 0)
            out.write(reinterpret_cast<const char*>(data), std::streamsize(length));
        // Closed before the test, because a failed flush of buffered bytes shows only now, and
        // before the rename, because Windows may not move an open file.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace

int RMFileRecvJob::AddPiece(std::int32_t index, const std::uint8_t* bytes, std::int32_t length)
{
    if (m_bComplete)
        return kAlreadyHeld;
    if (index < 0 || index >= m_nPieceCount || length < 0 || (length > 0 && bytes == nullptr))
        return kNoPlace;
    // Tested before the byte total, so a repeated piece is neither counted twice nor refused as
    // too much.
    if (m_pieces.count(index) != 0)
        return kAlreadyHeld;
    // Only bytes that have come are kept: a piece beyond the announced total is refused.
    if (m_nBytesReceived + length > m_nImageBytes)
        return kNoPlace;
    m_pieces.emplace(index, std::vector<std::uint8_t>(bytes, bytes + length));
    m_nBytesReceived += length;
    m_tmLastPiece = qvsys::Time64();
    // A 10000-byte image in 3 pieces completes when 4000, 4000 and 2000 bytes are all held,
    // whichever came last.
    if (static_cast<std::int64_t>(m_pieces.size()) == m_nPieceCount && m_nBytesReceived == m_nImageBytes)
        m_bComplete = true;
    return kAdded;
}

int RMFileRecvJob::Finish(const std::filesystem::path& workDir, std::string& text)
{
    text.clear();
    std::vector<std::uint8_t> image;
    image.reserve(static_cast<std::size_t>(m_nBytesReceived));
    // The map runs in index order, so the order of arrival does not matter.
    for (auto& [index, bytes] : m_pieces)
        image.insert(image.end(), bytes.begin(), bytes.end());
    m_pieces.clear();

    std::size_t dataOffset = 0, dataLength = 0;
    if (!m_head.Read(image.data(), image.size(), dataOffset, dataLength)) {
        text = "文件解压错误!";
        return kUnpackError;
    }
    // Points into image, or later into unpacked; both must live until WriteWhole returns.
    const std::uint8_t* data = image.data() + dataOffset;
    std::vector<std::uint8_t> unpacked;
    if (m_head.m_nPacked != 0) {
        const int rc = TRMFileHead::UnpackData(data, dataLength, unpacked);
        if (rc == TRMFileHead::kUnpackBadDigest) {
            text = "文件校验失败!";
            return kCheckFailed;
        }
        if (rc != TRMFileHead::kUnpackOk) {
            text = "文件解压错误!";
            return kUnpackError;
        }
        data = unpacked.data();
        dataLength = unpacked.size();
    } else if (static_cast<std::int64_t>(dataLength) > kRMFileMaxBytes) {
        text = "文件太大,无法传输,最大限制为16M!";
        return kWriteFailed;
    }

    // Both names come from the peer: each must stay one name inside the work folder.
    std::optional<std::filesystem::path> folder;
    std::optional<std::filesystem::path> file;
    // With an empty workDir, folder and file both stay unset and the job ends with the name error
    // below.
    if (!workDir.empty())
        folder = qvsys::JoinPlainGbkName(workDir, m_head.m_strSN);
    if (folder)
        file = qvsys::JoinPlainGbkName(*folder, m_head.m_strFileName);
    if (!file) {
        text = "文件名称错误!";
        return kWriteFailed;
    }
    std::error_code ec;
    // Its error is not judged here: is_directory decides, whether the folder is new or was there
    // already.
    std::filesystem::create_directories(*folder, ec);
    if (!std::filesystem::is_directory(*folder, ec) || !WriteWhole(*file, data, dataLength)) {
        text = "文件写入错误!";
        return kWriteFailed;
    }
    return kFinished;
}

} // namespace qvconsole
