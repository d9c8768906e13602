/*
 * Builds and reads file images and plays the fake's end of a piecewise transfer. Two handlers on
 * the platform decode incoming pieces and acknowledgements into a mutex-guarded state, which the
 * getters copy from and the waits poll through the platform's WaitUntil. ReceivedImage joins the
 * pieces of the newest GUID into bytes that ReadFakeFileImage can take apart. In the other
 * direction BuildFakeFileImage makes an image, SendFile cuts it and SendPiece frames each piece.
 * The platform must outlive this object, whose destructor calls it to remove the handlers.
 */
#include "testpeers/FakePlatformFiles.h"

#include "common/sys/Guid.h"
#include "common/wire/BinArchive.h"
#include "common/wire/Crypto.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qvpeers {

namespace {

void PutFilesLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t GetFilesLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::vector<std::uint8_t> Packed(const std::vector<std::uint8_t>& data, FakePackMode mode)
{
    // n goes in as the capacity, which compressBound makes large enough, and comes back as the
    // real stream size.
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(64 + n);
    compress(out.data() + 64, &n, data.data(), static_cast<uLong>(data.size()));
    out.resize(64 + n);
    PutFilesLe32(out.data(), 7);
    PutFilesLe32(out.data() + 4, 1700000000u);
    PutFilesLe32(out.data() + 8, static_cast<std::uint32_t>(data.size() + (mode == FakePackMode::WrongCount ? 1 : 0)));
    // The digest covers the data before packing and starts at byte 32 of the 64-byte head; MD5
    // fills just the first 16 of those 32 bytes. WrongCount takes the SHA-256 branch, so its
    // digest still fits the data.
    if (mode == FakePackMode::Md5) {
        const auto d = qvwire::Md5(data.data(), data.size());
        std::memcpy(out.data() + 32, d.data(), d.size());
    } else {
        const auto d = qvwire::Sha256(data.data(), data.size());
        std::memcpy(out.data() + 32, d.data(), d.size());
        if (mode == FakePackMode::BadDigest)
            out[40] ^= 0x01;
    }
    return out;
}

bool Unpacked(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& out)
{
    if (n < 64)
        return false;
    uLongf size = GetFilesLe32(p + 8);
    // Bounds the stated size at 16 MiB before memory is allocated for it.
    if (size > 0x1000000)
        return false;
    // The stated size is an upper limit: a stream yielding more makes uncompress fail, one
    // yielding less passes and is trimmed below. The extra byte keeps the buffer non-empty when
    // the size is 0.
    out.assign(size + 1, 0);
    if (uncompress(out.data(), &size, p + 64, static_cast<uLong>(n - 64)) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

} // namespace

std::vector<std::uint8_t> BuildFakeFileImage(const std::string& sn, const std::string& fileName,
                                             const std::vector<std::uint8_t>& data,
                                             FakePackMode mode)
{
    const std::vector<std::uint8_t> body = mode == FakePackMode::Plain ? data : Packed(data, mode);
    // The 128 covers the fixed part: six int32 (24), the digest (32) and three constant strings
    // (12) take 68, leaving 60 for string framing.
    qvwire::CBinArchive ar(static_cast<int>(128 + sn.size() + fileName.size() + body.size()));
    ar.WriteString(sn);
    ar.WriteInt32(3);                                // value
    ar.WriteInt32(mode == FakePackMode::Plain ? 0 : 1);
    ar.WriteInt32(4000);
    ar.WriteInt32(static_cast<std::int32_t>(body.size()));
    ar.WriteInt32(60);
    ar.WriteString("sub");
    ar.WriteString(fileName);
    ar.WriteString("1.0.0.1");
    ar.WriteString("op");
    const std::uint8_t digest[32] = {};
    ar.WriteRaw(digest, 32);
    ar.WriteInt32(static_cast<std::int32_t>(body.size()));
    ar.WriteRaw(body.data(), static_cast<int>(body.size()));
    return std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length());
}

std::optional<FakeFileContent> ReadFakeFileImage(const std::vector<std::uint8_t>& image)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, image.data(), static_cast<int>(image.size()));
    FakeFileContent c;
    std::string skip;
    std::int32_t word = 0, length = 0;
    ar.ReadString(c.sn);
    ar.ReadInt32(word);
    ar.ReadInt32(c.packed);
    for (int i = 0; i < 3; ++i)
        ar.ReadInt32(word);
    ar.ReadString(skip);
    ar.ReadString(c.fileName);
    ar.ReadString(skip);
    ar.ReadString(skip);
    ar.Skip(32);
    ar.ReadInt32(length);
    // Failures of the reads above are judged here, once. The length must be tested before it is
    // cast to size_t, where a negative one would turn huge. Bytes after the data are ignored.
    if (ar.HasReadFailure() || length < 0 || length > ar.Remaining())
        return std::nullopt;
    const std::uint8_t* p = ar.Buffer() + ar.Position();
    if (c.packed == 0)
        c.data.assign(p, p + length);
    else if (!Unpacked(p, static_cast<std::size_t>(length), c.data))
        return std::nullopt;
    return c;
}

struct CFakePlatformFiles::State {
    mutable std::mutex lock;
    std::optional<std::int32_t> forcedResult;
    int dropAcks = 0;
    std::vector<FakeFilePiece> pieces;
    std::vector<FakeFileAck> acks;
};

CFakePlatformFiles::CFakePlatformFiles(CFakePlatform& platform)
    : m_platform(platform), m_state(std::make_shared<State>())
{
    // The handlers hold their own shared_ptr and not this, so one still running on the loop thread
    // during destruction keeps a live state.
    std::shared_ptr<State> state = m_state;
    CFakePlatform* fake = &platform;
    platform.RegisterHandler(kCmdFilePiece, [state, fake](ConnId conn, const qvwire::CRPFrame& f) {
        const auto& b = f.Body();
        if (b.size() < 32)
            return true;
        FakeFilePiece piece;
        std::memcpy(piece.guid.data(), b.data(), 16);
        piece.value = std::int32_t(GetFilesLe32(&b[16]));
        piece.count = std::int32_t(GetFilesLe32(&b[20]));
        piece.index = std::int32_t(GetFilesLe32(&b[24]));
        const std::int32_t n = std::int32_t(GetFilesLe32(&b[28]));
        // The sign is tested before the cast, and the 32-byte check above keeps the subtraction
        // from wrapping. A 40-byte body accepts n = 8; n = 9 is dropped, neither logged nor
        // answered.
        if (n < 0 || std::size_t(n) > b.size() - 32)
            return true;
        piece.bytes.assign(b.begin() + 32, b.begin() + 32 + n);
        piece.imageBytes = f.Header().value;
        FakeFileAck ack;
        bool answer = true;
        {
            std::lock_guard<std::mutex> g(state->lock);
            // This lookup must come before the push, or each piece would match itself. A first
            // piece is answered 0 and a repeat 1, unless forcedResult is set.
            const bool dup = std::any_of(state->pieces.begin(), state->pieces.end(), [&](const FakeFilePiece& p) {
                return p.guid == piece.guid && p.index == piece.index;
            });
            state->pieces.push_back(piece);
            // The piece is already logged here, so a resend after a dropped acknowledgement counts
            // as a repeat.
            if (state->dropAcks > 0) {
                --state->dropAcks;
                answer = false;
            }
            ack.result = state->forcedResult ? *state->forcedResult : (dup ? 1 : 0);
        }
        // The state lock is released before Send takes the platform's lock, so the two are not
        // nested.
        if (answer) {
            ack.guid = piece.guid;
            ack.value = piece.value;
            ack.index = piece.index;
            qvwire::CBinArchive ar(64);
            ar.WriteRaw(ack.guid.data(), 16);
            ar.WriteInt32(ack.value);
            ar.WriteInt32(ack.index);
            ar.WriteInt32(ack.result);
            ar.WriteString(ack.text);
            fake->Send(conn, kCmdFilePieceAck, std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length()));
        }
        return true;
    });
    platform.RegisterHandler(kCmdFilePieceAck, [state](ConnId, const qvwire::CRPFrame& f) {
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, f.Body().data(), static_cast<int>(f.Body().size()));
        FakeFileAck ack;
        ar.ReadRaw(ack.guid.data(), 16);
        ar.ReadInt32(ack.value);
        ar.ReadInt32(ack.index);
        ar.ReadInt32(ack.result);
        ar.ReadString(ack.text);
        if (!ar.HasReadFailure()) {
            std::lock_guard<std::mutex> g(state->lock);
            state->acks.push_back(std::move(ack));
        }
        return true;
    });
}

CFakePlatformFiles::~CFakePlatformFiles()
{
    m_platform.RegisterHandler(kCmdFilePiece, {});
    m_platform.RegisterHandler(kCmdFilePieceAck, {});
}


void CFakePlatformFiles::DropNextAcks(int n)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    // Replaces what is left of an earlier count: 2 and then 1 leaves 1, and 0 cancels.
    m_state->dropAcks = n;
}

std::vector<FakeFilePiece> CFakePlatformFiles::ReceivedPieces() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->pieces;
}

std::optional<std::vector<std::uint8_t>> CFakePlatformFiles::ReceivedImage() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    if (m_state->pieces.empty())
        return std::nullopt;
    // The last piece to arrive picks the GUID, count and image size, so the first piece of a new
    // transfer hides an earlier complete image.
    const FakeFilePiece& newest = m_state->pieces.back();
    std::map<std::int32_t, const FakeFilePiece*> byIndex;
    // emplace keeps the first piece of each index and the map sorts them: arrivals 2, 0, 2, 1 join
    // as 0, 1, 2. With just 0 and 2 present, 2 entries against a count of 3 give nullopt.
    for (const auto& p : m_state->pieces)
        if (p.guid == newest.guid)
            byIndex.emplace(p.index, &p);
    if (std::int32_t(byIndex.size()) != newest.count)
        return std::nullopt;
    std::vector<std::uint8_t> image;
    for (const auto& [index, p] : byIndex)
        image.insert(image.end(), p->bytes.begin(), p->bytes.end());
    if (image.size() != newest.imageBytes)
        return std::nullopt;
    return image;
}

bool CFakePlatformFiles::WaitForImage(std::chrono::milliseconds timeout)
{
    return m_platform.WaitUntil([this] { return ReceivedImage().has_value(); }, timeout);
}

bool CFakePlatformFiles::WaitForPieces(std::size_t count, std::chrono::milliseconds timeout)
{
    return m_platform.WaitUntil([this, count] { return ReceivedPieces().size() >= count; }, timeout);
}

FakeGuidBytes CFakePlatformFiles::NewGuid()
{
    return qvsys::TGuid::New().ToBytes();
}

bool CFakePlatformFiles::SendFile(ConnId conn, const FakeGuidBytes& guid, std::int32_t value,
                                  const std::vector<std::uint8_t>& image, std::int32_t pieceSize,
                                  const std::vector<int>& order)
{
    const std::size_t size = static_cast<std::size_t>(std::max(pieceSize, 1));
    // Rounds up: 10 bytes in pieces of 4 give (10 + 3) / 4 = 3. An empty image gives 0, so without
    // an order nothing is sent and the result is true.
    const int count = static_cast<int>((image.size() + size - 1) / size);
    std::vector<int> indexes = order;
    if (indexes.empty())
        for (int i = 0; i < count; ++i)
            indexes.push_back(i);
    for (int i : indexes) {
        FakeFilePiece piece;
        piece.guid = guid;
        piece.value = value;
        piece.count = count;
        piece.index = i;
        piece.imageBytes = static_cast<std::uint32_t>(image.size());
        // Both ends are clamped to the image: for 10 bytes in pieces of 4, index 2 covers 8 to 10
        // and index 5 gives an empty piece.
        const std::size_t from = std::min(image.size(), std::size_t(i) * size);
        const std::size_t to = std::min(image.size(), from + size);
        piece.bytes.assign(image.begin() + from, image.begin() + to);
        if (!SendPiece(conn, piece))
            return false;
    }
    return true;
}

bool CFakePlatformFiles::SendPiece(ConnId conn, const FakeFilePiece& piece)
{
    // The length word comes from the bytes; the other fields go out as given, even if count and
    // index disagree.
    std::vector<std::uint8_t> payload(32 + piece.bytes.size());
    std::memcpy(payload.data(), piece.guid.data(), 16);
    PutFilesLe32(&payload[16], std::uint32_t(piece.value));
    PutFilesLe32(&payload[20], std::uint32_t(piece.count));
    PutFilesLe32(&payload[24], std::uint32_t(piece.index));
    PutFilesLe32(&payload[28], std::uint32_t(piece.bytes.size()));
    if (!piece.bytes.empty())
        std::memcpy(&payload[32], piece.bytes.data(), piece.bytes.size());
    qvwire::RPFrameHeader header;
    header.command = kCmdFilePiece;
    // The image size travels in the header's value word, so the Send overload that fills in
    // dbVersion would not do.
    header.value = piece.imageBytes;
    return m_platform.Send(conn, header, payload);
}

std::vector<FakeFileAck> CFakePlatformFiles::Acks() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->acks;
}

bool CFakePlatformFiles::WaitForAcks(std::size_t count, std::chrono::milliseconds timeout)
{
    return m_platform.WaitUntil([this, count] { return Acks().size() >= count; }, timeout);
}

} // namespace qvpeers
