#pragma once
// CRMFileSender: the link window's one file send at a time. The window calls OnPaceTick on
// its 50 ms pacing timer while logged on, and hands every RM_CMD_FILE_PIECE_ACK payload to
// OnFilePieceAck; pieces leave through the hooks' raw-frame queue.
#include "console/platform/RMFileLinkHooks.h"
#include "console/platform/RMFileSendJob.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qvconsole {

class CRMFileSender {
public:
    explicit CRMFileSender(RMFileLinkHooks hooks);
    ~CRMFileSender();
    CRMFileSender(const CRMFileSender&) = delete;
    CRMFileSender& operator=(const CRMFileSender&) = delete;

    // -1 while a send runs (left untouched); -2 for an image above the largest a transfer
    // carries. Otherwise starts the send, sets logText to the line the caller logs
    // ("***请求:开始启动拆包传输,拆包数量:%d") and returns 0. The image is copied.
    int StartFileSend(const std::string& sn, std::int32_t value, std::int32_t pieceSize,
                      std::int32_t timeout, const std::uint8_t* image, std::size_t length,
                      std::string& logText);

    // Pacing: sends the first piece when none waits for its acknowledgement (a timed-out
    // one again); ends the send once every piece is acknowledged.
    void OnPaceTick();
    // An acknowledgement from the peer (the frame's payload). Malformed ones are ignored.
    void OnFilePieceAck(const void* payload, std::size_t size);

    bool IsSending() const { return m_job != nullptr; }
    const RMFileSendJob* Job() const { return m_job.get(); }
    // Drops the running send (the link window going away).
    void Abort() { m_job.reset(); }

private:
    RMFileLinkHooks m_hooks;
    std::unique_ptr<RMFileSendJob> m_job;
};

} // namespace qvconsole
