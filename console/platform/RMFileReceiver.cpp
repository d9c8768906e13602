/*
 * Answers incoming file pieces and holds at most one running transfer. OnFilePiece parses a
 * payload and StoreFilePiece opens a job on the first acceptable piece, then adds to it. The piece
 * that completes the job also has it write the file. The outcome then moves to m_last and the job
 * is dropped, so late repeats are answered without a new transfer.
 */
#include "console/platform/RMFileReceiver.h"

#include "common/text/StringFormat.h"
#include "console/platform/RMFilePiece.h"
#include "console/platform/RMFilePieceAck.h"

namespace qvconsole {

CRMFileReceiver::CRMFileReceiver(RMFileLinkHooks hooks) : m_hooks(std::move(hooks)) {}

CRMFileReceiver::~CRMFileReceiver() = default;

void CRMFileReceiver::OnFilePiece(std::uint32_t imageBytes, const void* payload, std::size_t size)
{
    if (payload == nullptr || size == 0)
        return;
    RMFilePiece piece;
    if (!RMFilePiece::Parse(payload, size, piece)) {
        if (m_hooks.linkLog)
            m_hooks.linkLog(qvtext::FormatStdString("-->Recv: FilePiece malformed, Len=%d", static_cast<int>(size)));
        return;
    }
    RMFilePieceAck ack;
    // The sender matches its piece in flight on these three echoed fields.
    ack.guid = piece.guid;
    ack.value = piece.value;
    ack.index = piece.index;
    ack.result = StoreFilePiece(piece, imageBytes, ack.text);
    if (m_hooks.sendFrame)
        m_hooks.sendFrame(RM_CMD_FILE_PIECE_ACK, 0, 0, ack.BuildPayload());
}

int CRMFileReceiver::StoreFilePiece(const RMFilePiece& piece, std::uint32_t imageBytes, std::string& text)
{
    text.clear();
    bool created = false;
    if (!m_job) {
        // Only the latest finished transfer is remembered. A repeat gets kAlreadyHeld if the file
        // was stored, which lets the sender move on, or else the same failure again.
        if (m_last && m_last->guid == piece.guid) {
            text = m_last->text;
            return m_last->result == RMFilePieceAck::kStored ? RMFilePieceAck::kAlreadyHeld : m_last->result;
        }
        // The totals come from the peer: nothing is kept for an image no file could make.
        if (imageBytes == 0 || imageBytes > static_cast<std::uint64_t>(kRMFileMaxImageBytes))
            return RMFilePieceAck::kOtherTotal;
        // The sign is checked first because a negative count would become a huge unsigned one. 11
        // pieces for a 10-byte image are refused.
        if (piece.count <= 0 || static_cast<std::uint32_t>(piece.count) > imageBytes)
            return RMFilePieceAck::kRefused;
        m_job = std::make_unique<RMFileRecvJob>();
        m_job->m_guid = piece.guid;
        m_job->m_nValue = piece.value;
        m_job->m_nImageBytes = imageBytes;
        m_job->m_nPieceCount = piece.count;
        created = true;
    }
    // A piece of another transfer is refused without disturbing the running job.
    if (piece.guid != m_job->m_guid)
        return RMFilePieceAck::kRefused;
    if (static_cast<std::int64_t>(imageBytes) != m_job->m_nImageBytes)
        return RMFilePieceAck::kOtherTotal;

    // AddPiece's 0, 1 and -1 equal kStored, kAlreadyHeld and kRefused, so its result goes out as
    // the answer unmapped.
    int result = m_job->AddPiece(piece.index, piece.bytes, piece.length);
    if (result == RMFileRecvJob::kNoPlace && created) {
        m_job.reset(); // a first piece that fits nowhere leaves no transfer behind
        return RMFilePieceAck::kRefused;
    }
    if (!m_job->m_bComplete)
        return result;

    std::string finishText;
    // Without the hook the path stays empty, and Finish writes no file for an empty path.
    const std::filesystem::path workDir = m_hooks.workDir ? m_hooks.workDir() : std::filesystem::path();
    const int finished = m_job->Finish(workDir, finishText);
    // A transfer whose file was not written is not answered as complete.
    if (finished != RMFileRecvJob::kFinished)
        result = RMFilePieceAck::kFinishFailed;
    text = finishText;
    if (m_hooks.syncLog) {
        const TRMFileHead& head = m_job->m_head;
        m_hooks.syncLog(head.m_strSN,
                        qvtext::FormatStdString("平台文件同步:传输完成. File=%s,SID=%s,Index=%d",
                                                head.m_strFileName.c_str(),
                                                m_job->m_guid.ToBraced().c_str(), piece.index),
                        finishText, finished);
    }
    // Copied out of the job, so this must come before the reset.
    m_last = Finished{m_job->m_guid, result, text};
    m_job.reset();
    return result;
}

} // namespace qvconsole
