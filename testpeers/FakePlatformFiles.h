#pragma once
// The fake platform's side of segmented file transfer, through the fake's handler API:
// it acknowledges the console's file pieces (scriptable answers, lost acknowledgements)
// and puts the image together, and it sends files to the console in pieces in any order,
// recording the console's acknowledgements. Its codec is written here, apart from the
// console's, from the wire layout:
//   piece: 16-byte GUID | int32 value | int32 count | int32 index | int32 length | bytes
//          (frame 2000, value word = image byte count)
//   ack:   16-byte GUID | int32 value | int32 index | int32 result | string text (frame 2001)
#include "testpeers/FakePlatform.h"
#include "tests/support/TestTime.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvpeers {

using FakeGuidBytes = std::array<std::uint8_t, 16>;

// One received piece or acknowledgement, as decoded by the fake.
struct FakeFilePiece {
    FakeGuidBytes guid{};
    std::int32_t value = 0, count = 0, index = 0;
    std::uint32_t imageBytes = 0; // frame value word
    std::vector<std::uint8_t> bytes;
};
struct FakeFileAck {
    FakeGuidBytes guid{};
    std::int32_t value = 0, index = 0, result = 0;
    std::string text;
};

// How a transfer image's data is laid out.
enum class FakePackMode { Plain, Sha256, Md5, BadDigest, WrongCount };

// A transfer image: head (SN, value, packed, piece size, size, timeout, subfolder, file
// name, version, operator, 32-byte digest, data length) then the data, packed by mode
// (WrongCount: the pack header states one byte more than the stream holds).
std::vector<std::uint8_t> BuildFakeFileImage(const std::string& sn, const std::string& fileName,
                                             const std::vector<std::uint8_t>& data,
                                             FakePackMode mode);
// The file of an image as the console sends it: head read, data unpacked when packed.
// nullopt when the image does not read.
struct FakeFileContent {
    std::string sn, fileName;
    std::int32_t packed = 0;
    std::vector<std::uint8_t> data;
};
std::optional<FakeFileContent> ReadFakeFileImage(const std::vector<std::uint8_t>& image);

class CFakePlatformFiles {
public:
    // Registers the handlers of commands 2000 and 2001 on the platform.
    explicit CFakePlatformFiles(CFakePlatform& platform);
    ~CFakePlatformFiles();
    CFakePlatformFiles(const CFakePlatformFiles&) = delete;
    CFakePlatformFiles& operator=(const CFakePlatformFiles&) = delete;

    // --- the console sends ----------------------------------------------------------
    // The next n pieces are taken but not acknowledged (a lost acknowledgement).
    void DropNextAcks(int n);
    std::vector<FakeFilePiece> ReceivedPieces() const;
    // The image of the newest GUID once all its pieces are there.
    std::optional<std::vector<std::uint8_t>> ReceivedImage() const;
    bool WaitForImage(std::chrono::milliseconds timeout = qvtest::kWaitLimit);
    bool WaitForPieces(std::size_t count, std::chrono::milliseconds timeout = qvtest::kWaitLimit);

    // --- the fake sends -----------------------------------------------------------------
    static FakeGuidBytes NewGuid();
    // Cuts the image into pieces of pieceSize and sends those with the given indexes in
    // that order (empty order: all, in order). False when the connection is closed.
    bool SendFile(ConnId conn, const FakeGuidBytes& guid, std::int32_t value,
                  const std::vector<std::uint8_t>& image, std::int32_t pieceSize,
                  const std::vector<int>& order = {});
    // One piece with explicit fields.
    bool SendPiece(ConnId conn, const FakeFilePiece& piece);
    std::vector<FakeFileAck> Acks() const;
    bool WaitForAcks(std::size_t count, std::chrono::milliseconds timeout = qvtest::kWaitLimit);

private:
    struct State;
    CFakePlatform& m_platform;
    std::shared_ptr<State> m_state;
};

} // namespace qvpeers
