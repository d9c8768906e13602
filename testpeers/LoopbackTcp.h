#pragma once
// Small socket helpers that the fake servers share: a socket bound to 127.0.0.1, and the
// read loop that feeds a client's bytes into its frame reader.
#include "common/wire/RPFrame.h"

#include <netinet/in.h>

#include <functional>

namespace qvwire {
class CRPFrameAssembler;
}

namespace qvpeers {

// 127.0.0.1:port as the socket calls take it.
sockaddr_in LoopbackAddress(int port);

// A non-blocking socket (SOCK_STREAM listening, or SOCK_DGRAM) on 127.0.0.1 at a free port
// below the ephemeral range, or with samePort at port again (a peer that comes back); -1 on
// failure.
int BindLoopback(int type, int& port, bool samePort = false);

// A blocking client socket connected to 127.0.0.1:port; -1 when nobody listens there. With
// receiveBuffer > 0 its receive buffer is fixed at that size before the connect: autotuned, a
// program that stops reading could let the kernel take tens of MiB meant for it, and whatever
// is meant to hold the sender back would never be reached.
// maxSegment > 0 sets the segment size the connection asks for (a path's ordinary 1400, say):
// loopback's 64 KiB segments would let a slow reader's kernel take its bytes in a few leaps.
int ConnectLoopback(int port, int receiveBuffer = 0, int maxSegment = 0);

// Reads what the client has sent until a read comes back short (or after maxReads reads of 64 KiB),
// handing every whole frame to onFrame. When the peer closed or the read failed, closes fd
// and sets it to -1.
void ReadFrames(int& fd, qvwire::CRPFrameAssembler& assembler,
                const std::function<void(const qvwire::CRPFrame&)>& onFrame, int maxReads = -1);

} // namespace qvpeers
