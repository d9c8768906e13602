#pragma once
// The two interfaces between a frame assembler and its owner: the owning socket makes the
// frame objects and hears the parse events; a frame object receives the header and payload.
#include <cstdint>

namespace qvwire {

// Parse events an assembler reports to its owner (IQVSocket::OnParseResult).
enum RP_PARSE_RESULT : int {
    RP_PARSE_FRAME = 0,    // a frame was queued
    RP_PARSE_NO_HEAD = 1,  // no head marker; all but the last 7 bytes dropped
    RP_PARSE_OVERSIZE = 2, // length word outside the reader's range; 4 bytes dropped
    RP_PARSE_TOO_LONG = RP_PARSE_OVERSIZE, // the port-mapper's name for the same event
    RP_PARSE_BAD_TAIL = 3, // tail marker did not match; 4 bytes dropped
    RP_PARSE_BAD_CRC = 4,  // CRC did not match; 4 bytes dropped
};

// A received frame. The assembler stores the length word (bits 0-29 the whole frame size,
// bits 30-31 the flag bits) before it calls SetHeader and SetBody.
class IQVRPFrame {
public:
    virtual void SetHeader(const void* header12) = 0;
    // Copies the payload; a length of 0 or less, or no data, leaves the body empty.
    virtual void SetBody(const void* data, int length) = 0;

    std::uint32_t LengthWord() const { return m_dwLength; }
    void SetLengthWord(std::uint32_t word) { m_dwLength = word; }

protected:
    // Frames are destroyed by code that knows their class or through IQVSocket::ReleaseFrame.
    virtual ~IQVRPFrame() = default;

private:
    std::uint32_t m_dwLength = 0;
};

// The owner of an assembler.
class IQVSocket {
public:
    // A new, empty frame object; never null.
    virtual IQVRPFrame* CreateFrame() = 0;
    // Destroys a frame the assembler still holds when it is destroyed.
    virtual void ReleaseFrame(IQVRPFrame* frame) = 0;
    // Hears each parse event (an RP_PARSE_RESULT), when the reader reports them.
    virtual void OnParseResult(int code) = 0;

protected:
    virtual ~IQVSocket() = default;
};

} // namespace qvwire
