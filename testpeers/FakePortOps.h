#pragma once
// The gateway's reading of port operations and its replies, shared by the fakes that stand
// for a gateway behind the platform (RM_CMD_PORT) and behind a programming server
// (RT_CMD_PORT). The port data codec here is the gateway's own, kept apart from the
// program's so that tests compare two independent readings of the bytes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qvpeers {

// Default port-data scramble key of the fakes: the port-mapping program's default.
inline constexpr const char* kFakePortScrambleKey = "qvph.scramble.k1";

// One port operation the port-mapping program sent.
struct FakePortOp {
    int conn = 0;                     // the platform connection it came on
    std::string sn;
    std::array<std::uint8_t, 16> guid{};
    std::int32_t subCommand = 0;
    std::vector<std::uint8_t> values; // every byte after the sub-command
    // Data sub-commands (base + 3): the PortDataBody, unpacked with the fake's key.
    bool hasData = false;
    std::int32_t packed = 0, rawLength = 0, storedLength = 0;
    std::vector<std::uint8_t> data;
    bool dataOk = false;              // the body read whole and (when packed) inflated
    std::int32_t sessionUid = 0, closeFlag = 0; // sub-command 43 only
};

// A port reply a fake sends (PortReplyBody).
struct FakePortReply {
    std::string sn;
    std::array<std::uint8_t, 16> guid{};
    std::int32_t subCommand = 0;
    std::int32_t code = 0;
    std::string text;
    std::vector<std::uint8_t> data;
    // Data over 64 bytes goes packed and scrambled unless this is cleared.
    bool packLarge = true;
};

// Reads a request body; false when its head (SN, GUID, sub-command) is cut short.
// Data for a reply in a sequence of them: packed or raw, and when broken (packed only) with
// the stream's checksum spoiled, so that it does not unpack.
struct FakeDataReply {
    std::string data;
    bool packed = true;
    bool broken = false;
};

bool ReadFakePortOp(const std::vector<std::uint8_t>& body, const std::string& key, FakePortOp& op);
std::vector<std::uint8_t> FakePortReplyBody(const FakePortReply& reply, const std::string& key);
// The built-in answer: open and close code 0 "OK", data echoed, packed only when it came
// packed (sub-command 43 with the session head first; a session close without data).
// False: nothing to answer.
bool DefaultFakePortReply(const FakePortOp& op, FakePortReply& reply);
// The gateway's echo of a data request without unpacking it: the PortDataBody goes back as
// it came, under replySub (0: the request's own). Sub-command 43's session head, which a
// reply carries inside its data, is put in front of the packed stream as a stored block.
// rawBytes: the data's unpacked length. False when the body is not data this can echo (a
// session close, a stream it cannot splice): the caller answers the usual way.
bool EchoPortDataAsIs(const std::vector<std::uint8_t>& body, const std::string& key, std::int32_t replySub,
                      std::vector<std::uint8_t>& reply, std::size_t& rawBytes);

} // namespace qvpeers
