#include "testpeers/FakeZZ.h"

#include "common/wire/BinArchive.h"

#include <zlib.h>

#include <climits>

namespace qvpeers {

using qvwire::CBinArchive;

namespace {

void PutU32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

CFakeZZ::CFakeZZ() : m_timer([this] { TimerLoop(); }) {}

CFakeZZ::~CFakeZZ()
{
    Detach();
    {
        std::lock_guard g(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_timer.join();
}

void CFakeZZ::Attach(CFakePlatform& platform)
{
    Detach();
    auto link = std::make_shared<Link>();
    link->self = this;
    {
        std::lock_guard g(m_lock);
        m_platform = &platform;
        m_link = link;
    }
    platform.SetZZHandler([link](ConnId conn, const qvwire::CRPFrame& frame) {
        std::lock_guard g(link->lock);
        if (link->self)
            link->self->OnFrame(conn, frame);
    });
}

void CFakeZZ::Detach()
{
    std::shared_ptr<Link> link;
    CFakePlatform* platform = nullptr;
    {
        std::lock_guard g(m_lock);
        link.swap(m_link);
        platform = m_platform;
        m_platform = nullptr;
        m_held.clear();
        m_delayed.clear();
    }
    if (!link)
        return;
    {
        std::lock_guard g(link->lock);
        link->self = nullptr;
    }
    platform->SetZZHandler({});
}

void CFakeZZ::SetDefaultReply(const FakeZZReplyScript& script)
{
    std::lock_guard g(m_lock);
    m_default = script;
}

void CFakeZZ::SetReply(std::int32_t code, const FakeZZReplyScript& script)
{
    std::lock_guard g(m_lock);
    m_scripts[code] = script;
}

void CFakeZZ::SetEchoKeepAlive(bool echo)
{
    std::lock_guard g(m_lock);
    m_echoKeepAlive = echo;
}

void CFakeZZ::OnFrame(ConnId conn, const qvwire::CRPFrame& frame)
{
    const auto& h = frame.Header();
    if (h.command == kCmdZZKeepAlive) {
        bool echo = false;
        {
            std::lock_guard g(m_lock);
            ++m_keepAlives;
            m_lastConn = conn;
            echo = m_echoKeepAlive;
        }
        if (echo)
            SendFrame(conn, 0, {}); // an empty frame with flags 0 goes out as a keep-alive
        return;
    }
    if (h.command != kCmdZZCall)
        return;
    FakeZZCallRecord rec;
    rec.conn = conn;
    rec.flags = h.flags;
    rec.payloadSize = frame.Body().size();
    rec.decoded = DecodeBody(h.flags, frame.Body(), rec.msg);
    {
        std::lock_guard g(m_lock);
        m_calls.push_back(rec);
        m_lastConn = conn;
    }
    if (rec.decoded)
        Answer(conn, rec.msg);
}

void CFakeZZ::Answer(ConnId conn, const FakeZZMsg& request)
{
    FakeZZReplyScript s;
    {
        std::lock_guard g(m_lock);
        auto it = m_scripts.find(request.code);
        s = it != m_scripts.end() ? it->second : m_default;
    }
    if (s.noReply)
        return;
    Pending p;
    p.conn = conn;
    p.header.command = kCmdZZCall;
    if (s.rawBody) {
        p.header.flags = s.rawFlags;
        p.payload = *s.rawBody;
    } else {
        FakeZZMsg reply;
        if (s.echo)
            reply = request;
        reply.seq = request.seq;
        reply.code = request.code;
        reply.result = s.result;
        reply.resultText = s.resultText;
        if (s.textC)
            reply.textC = *s.textC;
        if (s.valueB)
            reply.valueB = *s.valueB;
        if (s.blob)
            reply.blob = *s.blob;
        Frame(reply, s.packing, p.header.flags, p.payload);
    }
    std::unique_lock g(m_lock);
    if (s.hold) {
        m_held.push_back(std::move(p));
    } else if (s.delayMs > 0) {
        p.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.delayMs);
        m_delayed.push_back(std::move(p));
        g.unlock();
        m_wake.notify_all();
    } else {
        CFakePlatform* platform = m_platform;
        g.unlock();
        if (platform)
            platform->Send(p.conn, p.header, p.payload);
    }
}

void CFakeZZ::Frame(const FakeZZMsg& msg, FakeZZPacking packing, std::uint32_t& flags,
                    std::vector<std::uint8_t>& payload)
{
    payload = EncodeBody(msg);
    const bool pack = packing == FakeZZPacking::Packed ||
                      (packing == FakeZZPacking::Auto && payload.size() >= 64);
    flags = 0;
    if (pack) {
        payload = Pack(payload);
        flags = 1;
    }
}

bool CFakeZZ::SendMsg(ConnId conn, const FakeZZMsg& msg, FakeZZPacking packing)
{
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> payload;
    Frame(msg, packing, flags, payload);
    return SendFrame(conn, flags, payload);
}

bool CFakeZZ::SendFrame(ConnId conn, std::uint32_t flags, const std::vector<std::uint8_t>& payload)
{
    CFakePlatform* platform = nullptr;
    {
        std::lock_guard g(m_lock);
        platform = m_platform;
    }
    if (!platform)
        return false;
    qvwire::RPFrameHeader h;
    // An empty payload with flags 0 is the keep-alive answer; everything else is a call.
    h.command = payload.empty() && flags == 0 ? kCmdZZKeepAlive : kCmdZZCall;
    h.flags = flags;
    return platform->Send(conn, h, payload);
}

int CFakeZZ::ReleaseHeld()
{
    std::vector<Pending> held;
    CFakePlatform* platform = nullptr;
    {
        std::lock_guard g(m_lock);
        held.swap(m_held);
        platform = m_platform;
    }
    if (!platform)
        return 0;
    for (auto& p : held)
        platform->Send(p.conn, p.header, p.payload);
    return static_cast<int>(held.size());
}

std::size_t CFakeZZ::HeldCount() const
{
    std::lock_guard g(m_lock);
    return m_held.size();
}

void CFakeZZ::TimerLoop()
{
    std::unique_lock g(m_lock);
    while (!m_quit) {
        if (m_delayed.empty()) {
            m_wake.wait(g);
            continue;
        }
        auto first = m_delayed.begin();
        for (auto it = m_delayed.begin(); it != m_delayed.end(); ++it)
            if (it->due < first->due)
                first = it;
        if (std::chrono::steady_clock::now() < first->due) {
            m_wake.wait_until(g, first->due);
            continue;
        }
        Pending p = std::move(*first);
        m_delayed.erase(first);
        CFakePlatform* platform = m_platform;
        g.unlock();
        if (platform)
            platform->Send(p.conn, p.header, p.payload);
        g.lock();
    }
}

std::vector<FakeZZCallRecord> CFakeZZ::Calls() const
{
    std::lock_guard g(m_lock);
    return m_calls;
}

int CFakeZZ::KeepAliveCount() const
{
    std::lock_guard g(m_lock);
    return m_keepAlives;
}

ConnId CFakeZZ::LastConn() const
{
    std::lock_guard g(m_lock);
    return m_lastConn;
}

bool CFakeZZ::WaitForCalls(std::size_t count, std::chrono::milliseconds timeout)
{
    CFakePlatform* platform = nullptr;
    {
        std::lock_guard g(m_lock);
        platform = m_platform;
    }
    return platform && platform->WaitUntil([&] { return Calls().size() >= count; }, timeout);
}

bool CFakeZZ::WaitForKeepAlives(int count, std::chrono::milliseconds timeout)
{
    CFakePlatform* platform = nullptr;
    {
        std::lock_guard g(m_lock);
        platform = m_platform;
    }
    return platform && platform->WaitUntil([&] { return KeepAliveCount() >= count; }, timeout);
}

std::vector<std::uint8_t> CFakeZZ::EncodeBody(const FakeZZMsg& m)
{
    const std::size_t size = m.blob.size() + m.textA.size() + m.textB.size() + m.textC.size() +
                             m.textD.size() + m.resultText.size() + 1024;
    CBinArchive ar(static_cast<int>(size));
    const std::uint8_t callId[16] = {0x5A, 0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    ar.WriteRaw(callId, 16);
    ar.WriteInt32(m.seq);
    ar.WriteInt32(m.valueA);
    ar.WriteString(m.textA);
    ar.WriteString(m.textB);
    ar.WriteInt32(m.code);
    ar.WriteInt32(m.valueC);
    ar.WriteInt32(m.valueD);
    ar.WriteInt32(m.valueB);
    ar.WriteString(m.textC);
    ar.WriteString(m.textD);
    ar.WriteInt32(m.result);
    ar.WriteString(m.resultText);
    ar.WriteInt32(static_cast<std::int32_t>(m.blob.size()));
    ar.WriteRaw(m.blob.data(), static_cast<int>(m.blob.size()));
    return std::vector<std::uint8_t>(ar.Buffer(), ar.Buffer() + ar.Length());
}

bool CFakeZZ::DecodeBody(std::uint32_t flags, const std::vector<std::uint8_t>& payload, FakeZZMsg& out)
{
    std::vector<std::uint8_t> plain;
    const std::vector<std::uint8_t>* body = &payload;
    if (flags & 0xF) {
        if (payload.size() < 8)
            return false;
        const std::uint32_t plainLen = GetU32(payload.data());
        const std::uint32_t packedLen = GetU32(payload.data() + 4);
        if (plainLen == 0 || plainLen > 0x1000000 || packedLen == 0 || packedLen > payload.size() - 8)
            return false;
        uLongf got = plainLen;
        plain.resize(plainLen);
        if (uncompress(plain.data(), &got, payload.data() + 8, packedLen) != Z_OK || got != plainLen)
            return false;
        body = &plain;
    }
    if (body->size() > static_cast<std::size_t>(INT_MAX))
        return false;
    CBinArchive ar(CBinArchive::kLoad, body->data(), static_cast<int>(body->size()));
    FakeZZMsg m;
    ar.Skip(16);
    ar.ReadInt32(m.seq);
    ar.ReadInt32(m.valueA);
    ar.ReadString(m.textA);
    ar.ReadString(m.textB);
    ar.ReadInt32(m.code);
    ar.ReadInt32(m.valueC);
    ar.ReadInt32(m.valueD);
    ar.ReadInt32(m.valueB);
    ar.ReadString(m.textC);
    ar.ReadString(m.textD);
    ar.ReadInt32(m.result);
    ar.ReadString(m.resultText);
    std::int32_t blobLen = 0;
    ar.ReadInt32(blobLen);
    if (ar.HasReadFailure() || blobLen < 0 || blobLen > ar.Remaining())
        return false;
    m.blob.assign(ar.Buffer() + ar.Position(), ar.Buffer() + ar.Position() + blobLen);
    out = std::move(m);
    return true;
}

std::vector<std::uint8_t> CFakeZZ::Pack(const std::vector<std::uint8_t>& plain)
{
    uLongf n = compressBound(static_cast<uLong>(plain.size()));
    std::vector<std::uint8_t> out(8 + n);
    compress(out.data() + 8, &n, plain.data(), static_cast<uLong>(plain.size()));
    out.resize(8 + n);
    PutU32(out, 0, static_cast<std::uint32_t>(plain.size()));
    PutU32(out, 4, static_cast<std::uint32_t>(n));
    return out;
}

} // namespace qvpeers
