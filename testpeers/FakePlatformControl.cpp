// The fake platform's public controls: script, sending, faults, observation and waits.
#include "testpeers/FakePlatform.h"
#include "testpeers/FakePlatformImpl.h"

#include "common/wire/BinArchive.h"
#include "common/wire/KMsgEnvelope.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>

namespace qvpeers {

using Guard = std::lock_guard<std::mutex>;

void CFakePlatform::SetLogonKey(const std::string& key) { Guard g(m_impl->lock); m_impl->key = key; }

void CFakePlatform::AddAccount(const std::string& application, const std::string& account,
                               const std::string& password)
{
    Guard g(m_impl->lock);
    m_impl->accounts.push_back({application, account, password});
}

void CFakePlatform::SetPassword(std::optional<std::string> password)
{
    Guard g(m_impl->lock);
    m_impl->password = std::move(password);
}

void CFakePlatform::SetLogonReply(const FakeLogonReply& reply)
{
    Guard g(m_impl->lock);
    m_impl->reply = reply;
}

FakeLogonReply CFakePlatform::LogonReplyScript() const
{
    Guard g(m_impl->lock);
    return m_impl->reply;
}

void CFakePlatform::SetRefusalReason(const std::string& reason)
{
    Guard g(m_impl->lock);
    m_impl->refusalReason = reason;
}

void CFakePlatform::SetDbVersion(std::uint32_t version) { Guard g(m_impl->lock); m_impl->dbVersion = version; }

std::uint32_t CFakePlatform::DbVersion() const
{
    Guard g(m_impl->lock);
    return m_impl->dbVersion;
}

void CFakePlatform::SetGateways(std::vector<FakeGateway> gateways)
{
    Guard g(m_impl->lock);
    m_impl->gateways = std::move(gateways);
}

std::vector<FakeGateway> CFakePlatform::Gateways() const
{
    Guard g(m_impl->lock);
    return m_impl->gateways;
}

void CFakePlatform::SetPackBoxList(bool packed) { Guard g(m_impl->lock); m_impl->packBoxList = packed; }
void CFakePlatform::SetEchoHeartbeat(bool echo) { Guard g(m_impl->lock); m_impl->echoHeartbeat = echo; }
void CFakePlatform::SetRequireLogon(bool require) { Guard g(m_impl->lock); m_impl->requireLogon = require; }

void CFakePlatform::SetKMsgReply(std::int32_t kind, std::vector<qvwire::TKMsg> replies)
{
    Guard g(m_impl->lock);
    // Kinds that KMsgKind maps to the same value share one entry, and a later call replaces the
    // whole list. An empty list stays in the table as an entry.
    m_impl->kmsgTable[qvwire::KMsgKind(kind)] = std::move(replies);
}

void CFakePlatform::SetKMsgScript(KMsgScript script)
{
    Guard g(m_impl->lock);
    m_impl->kmsgScript = std::move(script);
}

void CFakePlatform::RegisterHandler(std::uint16_t command, Handler handler)
{
    Guard g(m_impl->lock);
    // An empty handler removes the entry instead of being stored, because calling an empty
    // std::function throws. CFakePlatformFiles relies on this to unregister in its destructor.
    if (handler)
        m_impl->handlers[command] = std::move(handler);
    else
        m_impl->handlers.erase(command);
}

void CFakePlatform::SetZZHandler(ZZHandler handler)
{
    Guard g(m_impl->lock);
    m_impl->zzHandler = std::move(handler);
}

void CFakePlatform::SetFrameObserver(FrameObserver observer)
{
    Guard g(m_impl->lock);
    m_impl->observer = std::move(observer);
}

bool CFakePlatform::Send(ConnId conn, const qvwire::RPFrameHeader& header,
                         const std::vector<std::uint8_t>& payload)
{
    Guard g(m_impl->lock);
    // True means the frame was queued for the loop thread, not that the peer has received it.
    return m_impl->QueueLocked(conn, header, payload.data(), payload.size());
}

bool CFakePlatform::Send(ConnId conn, std::uint16_t command,
                         const std::vector<std::uint8_t>& payload, std::uint16_t subCode,
                         std::uint32_t flags)
{
    Guard g(m_impl->lock);
    // The last header word gets the current dbVersion, read under the lock that also queues the
    // frame. To put another value there, use the overload that takes a header, as SendPiece does.
    const qvwire::RPFrameHeader h{command, subCode, flags, m_impl->dbVersion};
    return m_impl->QueueLocked(conn, h, payload.data(), payload.size());
}

bool CFakePlatform::SendRaw(ConnId conn, const std::vector<std::uint8_t>& bytes)
{
    Guard g(m_impl->lock);
    return m_impl->QueueRawLocked(conn, bytes.data(), bytes.size());
}

int CFakePlatform::Broadcast(const qvwire::RPFrameHeader& header,
                             const std::vector<std::uint8_t>& payload)
{
    Guard g(m_impl->lock);
    int n = 0;
    // The count holds just the connections whose frame was queued: of three, with one marked zz
    // and one not logged on, it is at most 1.
    for (auto& [id, c] : m_impl->conns)
        if (c->info.loggedOn && !c->info.zz &&
            m_impl->QueueLocked(id, header, payload.data(), payload.size()))
            ++n;
    return n;
}

bool CFakePlatform::PushKMsg(ConnId conn, const std::vector<qvwire::TKMsg>& messages,
                             bool extended)
{
    // The archive takes its capacity at construction, so the room is summed first. One message
    // with 10 bytes of strings and data gives 64 + 128 + 10 + kPackSlack.
    std::size_t room = 64;
    for (const auto& m : messages)
        room += 128 + m.m_strSN.size() + m.m_strExt.size() + m.m_strText.size() +
                m.m_strResult.size() + m.m_data.size() + qvwire::KMsgEnvelope::kPackSlack;
    qvwire::CBinArchive ar(static_cast<int>(room));
    qvwire::KMsgEnvelope::WriteCount(ar, static_cast<std::int32_t>(messages.size()));
    for (const auto& m : messages)
        qvwire::KMsgEnvelope::WriteMessage(ar, m, extended);
    const auto body = ar.Payload();
    // Send takes the lock itself and std::mutex is not recursive, so the lock must not be held
    // here. Sub-code 1 marks the extended layout, which OpRecordWrites tests for when it decodes.
    return Send(conn, kCmdKMsg, std::vector<std::uint8_t>(body.begin(), body.end()),
                extended ? 1 : 0);
}

bool CFakePlatform::SendGarbage(ConnId conn, std::size_t count, std::uint8_t seed)
{
    // A simple sequence that never forms a head marker (no 0xEB bytes).
    std::vector<std::uint8_t> bytes(count);
    std::uint8_t v = seed;
    for (auto& b : bytes) {
        // The arithmetic wraps at 256, so a given seed repeats the same bytes: seed 0 yields 17,
        // 102, 15. Where 0xEB is replaced, v keeps its value and the sequence goes on unchanged.
        v = static_cast<std::uint8_t>(v * 5 + 17);
        b = v == 0xEB ? 0x00 : v;
    }
    return SendRaw(conn, bytes);
}

void CFakePlatform::SetSplitWrites(std::size_t n) { Guard g(m_impl->lock); m_impl->splitWrites = n; }
void CFakePlatform::SetSilent(bool silent) { Guard g(m_impl->lock); m_impl->silent = silent; }

void CFakePlatform::SetReading(bool reading)
{
    Guard g(m_impl->lock);
    m_impl->reading = reading;
    // Without the wake, a sleeping loop could keep the old setting until something else stirs it.
    m_impl->Wake();
}

bool CFakePlatform::CloseConn(ConnId conn, bool whenSent)
{
    Guard g(m_impl->lock);
    auto it = m_impl->conns.find(conn);
    // A second immediate close returns false. A connection marked closeWhenSent passes this test,
    // so a later call with whenSent false can still cut it off before its queue is written.
    if (it == m_impl->conns.end() || it->second->closeRequested)
        return false;
    (whenSent ? it->second->closeWhenSent : it->second->closeRequested) = true;
    m_impl->Wake();
    return true;
}

void CFakePlatform::CloseAll()
{
    Guard g(m_impl->lock);
    // Sockets belong to the loop thread, so this marks the connections and wakes it. They may
    // still be in the map on return, but ConnIds already leaves them out.
    for (auto& [id, c] : m_impl->conns)
        c->closeRequested = true;
    m_impl->Wake();
}

void CFakePlatform::RefuseConnections(int count) { Guard g(m_impl->lock); m_impl->refuse = count; }

std::vector<ConnId> CFakePlatform::ConnIds() const
{
    Guard g(m_impl->lock);
    std::vector<ConnId> ids;
    for (const auto& [id, c] : m_impl->conns)
        if (!c->closeRequested)
            ids.push_back(id);
    return ids;
}

std::optional<FakeConnInfo> CFakePlatform::Conn(ConnId conn) const
{
    Guard g(m_impl->lock);
    auto it = m_impl->conns.find(conn);
    if (it == m_impl->conns.end())
        return std::nullopt;
    FakeConnInfo info = it->second->info;
    info.open = info.open && !it->second->closeRequested;
    return info;
}

int CFakePlatform::AcceptCount() const { Guard g(m_impl->lock); return m_impl->acceptCount; }

std::vector<FakeFrameRecord> CFakePlatform::Frames() const
{
    Guard g(m_impl->lock);
    return m_impl->frames;
}

std::vector<FakeOpRecordWrite> CFakePlatform::OpRecordWrites(const std::string& content) const
{
    std::vector<FakeOpRecordWrite> writes;
    for (const auto& f : Frames()) {
        if (f.header.command != kCmdKMsg)
            continue;
        auto read = qvwire::KMsgEnvelope::Read(f.payload.data(), f.payload.size(), f.header.subCode != 0);
        for (const auto& m : read.messages) {
            // The top bit of the kind is ignored: 0x80000005 compares as 5.
            if ((m->m_nKind & 0x7FFFFFFF) != qvwire::KMSG_OPLOG_WRITE)
                continue;
            FakeOpRecordWrite write;
            write.dataSize = m->m_data.size();
            qvwire::ReadUxRecordList(m->m_data.data(), m->m_data.size(), write.records);
            // One matching record keeps the whole write: three records of which two match give one
            // entry holding three.
            if (std::any_of(write.records.begin(), write.records.end(),
                            [&](const qvwire::TUxRecord& r) { return r.m_strContent == content; }))
                writes.push_back(std::move(write));
        }
    }
    return writes;
}

// The sequence counter and logon counts are left alone, so a mark taken from LastSeq stays usable
// after a clear.
void CFakePlatform::ClearFrames() { Guard g(m_impl->lock); m_impl->frames.clear(); }

std::optional<qvwire::LogonFields> CFakePlatform::LastLogon() const
{
    std::unique_lock<std::mutex> g(m_impl->lock);
    // A logon frame is logged before its handling ends, so a test that has seen the frame could
    // otherwise read old fields. The wait releases the lock for the loop; on timeout the fields
    // are returned as they stand.
    m_impl->changed.wait_for(g, qvtest::Patient(std::chrono::seconds(5)), [&] { return m_impl->logonsInFlight == 0; });
    return m_impl->lastLogon;
}

int CFakePlatform::LogonCount() const { Guard g(m_impl->lock); return m_impl->logonCount; }
int CFakePlatform::AcceptedLogonCount() const { Guard g(m_impl->lock); return m_impl->acceptedLogonCount; }

std::uint64_t CFakePlatform::LastSeq() const
{
    Guard g(m_impl->lock);
    // Take this before an action and pass it to WaitForCommand as afterSeq: with 7, frames from 8
    // on can match.
    return m_impl->seq;
}

bool CFakePlatform::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + qvtest::Patient(timeout);
    // A client on the calling thread needs its event loop to run while we wait.
    const bool pump = QCoreApplication::instance() && QThread::currentThread()->eventDispatcher();
    // The predicate runs without the lock because predicates such as the one in WaitForConnections
    // take it themselves. It is tested before the deadline, so a zero timeout still gets one
    // check.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::unique_lock<std::mutex> g(m_impl->lock);
        // The wait has no condition of its own; the loop tests again after a notification, a
        // spurious wake or the time limit. A notification missed between test and wait costs about
        // 20 ms, or 2 ms when events are pumped.
        m_impl->changed.wait_for(g, std::chrono::milliseconds(pump ? 2 : 20));
    }
    return true;
}

std::optional<FakeFrameRecord> CFakePlatform::WaitForFrame(
    const std::function<bool(const FakeFrameRecord&)>& pred, std::chrono::milliseconds timeout)
{
    std::optional<FakeFrameRecord> found;
    std::size_t scanned = 0;
    WaitUntil(
        [&] {
            std::vector<FakeFrameRecord> fresh;
            {
                Guard g(m_impl->lock);
                const auto& f = m_impl->frames;
                if (scanned > f.size()) // cleared meanwhile
                    scanned = 0;
                // With 3 frames scanned and 5 logged, the last 2 are copied. Scanning starts at 0,
                // so frames logged before the call can match too, unless the predicate tests seq.
                fresh.assign(f.begin() + static_cast<std::ptrdiff_t>(scanned), f.end());
                scanned = f.size();
            }
            // The predicate runs unlocked: it may ask the fake about connections.
            for (auto& r : fresh)
                if (pred(r)) {
                    found = std::move(r);
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

std::optional<FakeFrameRecord> CFakePlatform::WaitForCommand(std::uint16_t command,
                                                             std::chrono::milliseconds timeout,
                                                             std::uint64_t afterSeq)
{
    return WaitForFrame(
        [&](const FakeFrameRecord& r) { return r.header.command == command && r.seq > afterSeq; },
        timeout);
}

bool CFakePlatform::WaitForConnections(int openCount, std::chrono::milliseconds timeout)
{
    // More than openCount also satisfies this, so a count of 0 succeeds at once and cannot be used
    // to wait for connections to close.
    return WaitUntil([&] { return static_cast<int>(ConnIds().size()) >= openCount; }, timeout);
}

} // namespace qvpeers
