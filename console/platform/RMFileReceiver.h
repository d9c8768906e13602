#pragma once
// CRMFileReceiver: the link window's one file receive at a time. The dispatcher hands every
// RM_CMD_FILE_PIECE frame to OnFilePiece; each piece is answered with an
// RM_CMD_FILE_PIECE_ACK through the hooks, and the last one writes the file.
#include "common/sys/Guid.h"
#include "console/platform/RMFileLinkHooks.h"
#include "console/platform/RMFileRecvJob.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvconsole {

struct RMFilePiece;

class CRMFileReceiver {
public:
    explicit CRMFileReceiver(RMFileLinkHooks hooks);
    ~CRMFileReceiver();
    CRMFileReceiver(const CRMFileReceiver&) = delete;
    CRMFileReceiver& operator=(const CRMFileReceiver&) = delete;

    // One received piece frame: imageBytes is the frame header's value word. An empty
    // payload does nothing; a malformed one is logged and not answered.
    void OnFilePiece(std::uint32_t imageBytes, const void* payload, std::size_t size);

    // Stores one piece and, when it completes the transfer, writes the file. Returns the
    // acknowledgement's result (RMFilePieceAck::kStored, kAlreadyHeld, kRefused, kOtherTotal,
    // kFinishFailed); text is the answer text of a finished transfer.
    int StoreFilePiece(const RMFilePiece& piece, std::uint32_t imageBytes, std::string& text);

    bool IsReceiving() const { return m_job != nullptr; }
    const RMFileRecvJob* Job() const { return m_job.get(); }
    void Abort() { m_job.reset(); }

private:
    // The transfer finished last: its repeated pieces (an acknowledgement lost on the way)
    // get the same answer instead of starting a transfer that never completes.
    struct Finished {
        qvsys::TGuid guid;
        std::int32_t result = 0;
        std::string text;
    };

    RMFileLinkHooks m_hooks;
    std::unique_ptr<RMFileRecvJob> m_job;
    std::optional<Finished> m_last;
};

} // namespace qvconsole
