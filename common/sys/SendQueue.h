#pragma once
// CSendQueue: the bytes a stream socket has still to write. A frame the kernel does not
// take whole stays here and goes on with the next send-ready notice, so a busy link never
// leaves half a frame on the wire and never counts a cut frame as sent.
//
//   m_bytes:  [ written ... | m_sent -> waiting ... ]   compacted once half is written
#include "common/sys/AsyncSocket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvsys {

class CSendQueue {
public:
    // Bytes that may wait before Append refuses more.
    explicit CSendQueue(std::size_t limit = 16u << 20) : m_limit(limit) {}

    // Queues n bytes; false (nothing kept) when they would pass the limit.
    bool Append(const void* bytes, std::size_t n);
    // Room for n more bytes at the end, for the caller to fill; null (nothing kept) when
    // they would pass the limit.
    std::uint8_t* AppendSpace(std::size_t n);
    // Writes queued bytes until the socket would block: false after a hard send error
    // (the queue is then emptied; the caller closes the link).
    bool Drain(CAsyncSocket& socket);
    void Clear();

    std::size_t Pending() const { return m_bytes.size() - m_sent; }
    bool Empty() const { return Pending() == 0; }
    // Bytes written to the socket since construction (progress, for stall checks).
    std::uint64_t Written() const { return m_written; }

private:
    std::size_t m_limit;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_sent = 0; // bytes of m_bytes already written
    std::uint64_t m_written = 0;
};

} // namespace qvsys
