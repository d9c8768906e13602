/*
 * Sends one image at a time, one piece in flight. StartFileSend only prepares the job; OnPaceTick
 * sends the front piece and stamps it, and OnFilePieceAck removes it so that the next tick can
 * send the following one.
 */
#include "console/platform/RMFileSender.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "console/platform/RMFileHead.h"
#include "console/platform/RMFilePieceAck.h"

namespace qvconsole {

CRMFileSender::CRMFileSender(RMFileLinkHooks hooks) : m_hooks(std::move(hooks)) {}

CRMFileSender::~CRMFileSender() = default;

int CRMFileSender::StartFileSend(const std::string& sn, std::int32_t value, std::int32_t pieceSize,
                                 std::int32_t timeout, const std::uint8_t* image,
                                 std::size_t length, std::string& logText)
{
    logText.clear();
    if (m_job)
        return -1;
    if (length > static_cast<std::size_t>(kRMFileMaxImageBytes)) {
        logText = "文件太大,无法传输,最大限制为16M!";
        return -2;
    }
    auto job = std::make_unique<RMFileSendJob>();
    job->m_strSN = sn;
    job->Split(timeout, pieceSize, value, image, length);
    logText = qvtext::FormatStdString("***请求:开始启动拆包传输,拆包数量:%d",
                                      static_cast<int>(job->m_lstPieces.size()));
    m_job = std::move(job);
    return 0;
}

void CRMFileSender::OnPaceTick()
{
    if (!m_job || m_job->IsWaiting())
        return;
    // An image without pieces also ends here, on its first tick.
    if (m_job->m_lstPieces.empty()) {
        m_job.reset(); // every piece acknowledged: the transfer is complete
        return;
    }
    // The piece stays at the front until acknowledged, so a timeout sends the same bytes again.
    if (m_hooks.sendRawFrame)
        m_hooks.sendRawFrame(m_job->m_lstPieces.front().frame);
    m_job->m_tmLastSend = qvsys::Time64();
}

void CRMFileSender::OnFilePieceAck(const void* payload, std::size_t size)
{
    RMFilePieceAck ack;
    if (!m_job || !RMFilePieceAck::Parse(payload, size, ack))
        return;
    if (m_hooks.syncLog)
        m_hooks.syncLog(m_job->m_strSN, qvtext::FormatStdString("平台接收响应,Index=%d", ack.index),
                        ack.text, ack.result);
    // A negative result or another transfer's GUID ends the whole send, not just this piece.
    if (ack.result < 0 || ack.guid != m_job->m_guid) {
        m_job.reset();
        return;
    }
    auto& pieces = m_job->m_lstPieces;
    // If piece 3 was sent twice, its second acknowledgement finds piece 4 in front and changes
    // nothing.
    if (!pieces.empty() && ack.value == m_job->m_nValue && ack.index == pieces.front().index) {
        pieces.pop_front();
        // Frees the next tick to send at once instead of waiting out the timeout.
        m_job->m_tmLastSend = 0;
    }
}

} // namespace qvconsole
