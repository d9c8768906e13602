#pragma once
// What the file transfer needs from the link window, as plain functions so the transfer
// runs and is tested without the window. Unset hooks are skipped.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qvconsole {

struct RMFileLinkHooks {
    // Queues a prebuilt frame unchanged (the link thread's raw-frame queue).
    std::function<void(const std::vector<std::uint8_t>& frame)> sendRawFrame;
    // Queues a V1 frame of this command, sub-code, value word and payload.
    std::function<void(std::uint16_t command, std::uint16_t subCode, std::uint32_t value,
                       const std::vector<std::uint8_t>& payload)>
        sendFrame;
    // A line for the project-synchronisation window of the gateway with this SN, when it has
    // one (text, second text, parameter).
    std::function<void(const std::string& sn, const std::string& text, const std::string& text2,
                       int param)>
        syncLog;
    // A line for the link window's log.
    std::function<void(const std::string& text)> linkLog;
    // The per-logon working folder, read when a received file is written.
    std::function<std::filesystem::path()> workDir;
};

} // namespace qvconsole
