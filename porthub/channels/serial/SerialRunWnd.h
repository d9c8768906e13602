#pragma once
// CSerialRunWnd: the run window of a serial channel over a programming server (kind 0): a
// virtual COM port whose bytes go over the RT link as port data 3, and whose gateway data
// are written back into the port. The frame does the rest.
#include "porthub/channels/frame/RTRunWnd.h"
#include "porthub/channels/serial/VspcPort.h"
#include "porthub/core/links/FlowMarks.h"

namespace qvporthub {

class CModuleSerial;

class CSerialRunWnd : public CRTRunWnd {
public:
    static constexpr int kTemplate = 317;

    explicit CSerialRunWnd(CModuleSerial& module);
    ~CSerialRunWnd() override;

    // While the port holds this much for the program, the RT link is not read.
    static constexpr std::uint32_t kOutHighWater = kSerialOutMarks.high;
    static constexpr std::uint32_t kOutLowWater = kSerialOutMarks.low;
    static constexpr std::uint32_t kOutTimer = 7;
    static constexpr std::uint32_t kOutTimerMs = 5;
    // A program that takes nothing of what waits for it for this long loses it: the link
    // must not stay held (and its own stall watch stopped) for a program that is gone.
    static constexpr std::uint64_t kOutStallMs = kStallMs;
    // One piece of port data toward the gateway: what the port takes in one read. A backlog
    // read at once after a hold goes in pieces, or the tunnel would refuse it as too large.
    static constexpr std::uint32_t kChunkMost = 4096;

    void Stop() override;
    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;
    void OnCommand(int id) override;

    CVspcPort& Port() { return m_port; }

protected:
    bool OpenEndpoint() override;
    bool CloseEndpoint() override;
    void SendOpenRequest(std::int32_t subCommand) override;
    void SendCloseRequest() override;
    void OnGatewayData(const std::uint8_t* data, std::int32_t length) override;
    void OnStartRecord() override;
    void AfterStart() override { SetDirectData(true); }
    void OnStopRecord() override;
    void OnSettings() override;
    void OnLinkFlow(bool hold) override;
    void OnLinkLost() override;

private:
    CModuleSerial& Serial() const;
    void OnVspcData();
    void SetDirectData(bool allow);
    void FoldDirectData();

    CVspcPort m_port;
    bool m_bOutWatched = false;        // the output queue is watched (the link is held)
    std::uint64_t m_nOutTaken = 0;     // what the program's side had taken at the last look
    std::uint64_t m_tmOutMoved = 0;    // when it last took something
};

} // namespace qvporthub
