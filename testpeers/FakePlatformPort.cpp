// The fake platform's side of the port-mapping program's port operations (RM_CMD_PORT):
// it reads each request the way a gateway would, logs it, and answers from the port
// script or with its built-in answer. The port data codec here is the gateway's own, kept
// apart from the program's so that tests compare two independent readings of the bytes.
#include "testpeers/FakePlatform.h"
#include "testpeers/FakePlatformImpl.h"

#include "common/wire/BinArchive.h"
#include "common/wire/BoxEventMsg.h"
#include "common/wire/TagValue.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace qvpeers {

namespace {

using Guard = std::lock_guard<std::mutex>;

constexpr std::int32_t kPackAbove = 64;
constexpr std::int32_t kDataOffset = 3;
constexpr std::int32_t kMultiSessionData = 43;
constexpr std::size_t kMaxRaw = 0x3000000;

void AddKey(std::vector<std::uint8_t>& bytes, const std::string& key, int sign)
{
    const std::size_t k = std::min({bytes.size(), key.size(), std::size_t{16}});
    for (std::size_t i = 0; i < k; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + sign * static_cast<std::uint8_t>(key[i]));
}

bool IsDataSub(std::int32_t sub)
{
    return sub >= 0 && sub < 80 && sub % 10 == kDataOffset;
}

// Reads a PortDataBody at the archive's cursor into op.
void ReadData(qvwire::CBinArchive& in, const std::string& key, FakePortOp& op)
{
    op.hasData = true;
    in.ReadInt32(op.packed);
    in.ReadInt32(op.rawLength);
    in.ReadInt32(op.storedLength);
    if (in.HasReadFailure() || op.storedLength < 0 || op.storedLength > in.Remaining())
        return;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(op.storedLength));
    in.ReadRaw(stored.data(), op.storedLength);
    if (op.packed == 0) {
        op.data = std::move(stored);
        op.dataOk = true;
        return;
    }
    if (op.rawLength <= 0 || static_cast<std::size_t>(op.rawLength) > kMaxRaw)
        return;
    AddKey(stored, key, -1);
    uLongf outLen = static_cast<uLongf>(op.rawLength) + 64;
    std::vector<std::uint8_t> out(outLen);
    if (uncompress(out.data(), &outLen, stored.data(), static_cast<uLong>(stored.size())) != Z_OK)
        return;
    out.resize(outLen);
    op.data = std::move(out);
    op.dataOk = true;
}

} // namespace

std::vector<std::uint8_t> CFakePlatform::Impl::PortReplyBody(const FakePortReply& reply)
{
    std::string key;
    {
        Guard g(lock);
        key = portKey;
    }
    std::int32_t packed = 0;
    std::vector<std::uint8_t> stored = reply.data;
    const auto raw = static_cast<std::int32_t>(reply.data.size());
    if (reply.packLarge && raw > kPackAbove) {
        uLongf n = compressBound(static_cast<uLong>(raw));
        std::vector<std::uint8_t> z(n);
        if (compress(z.data(), &n, reply.data.data(), static_cast<uLong>(raw)) == Z_OK) {
            z.resize(n);
            AddKey(z, key, +1);
            stored = std::move(z);
            packed = 1;
        }
    }
    qvwire::CBinArchive ar(static_cast<int>(256 + reply.sn.size() + reply.text.size() + stored.size()));
    ar.WriteString(reply.sn);
    ar.WriteRaw(reply.guid.data(), 16);
    ar.WriteInt32(reply.subCommand);
    ar.WriteInt32(reply.code);
    ar.WriteString(reply.text);
    ar.WriteInt32(packed);
    ar.WriteInt32(raw);
    ar.WriteInt32(static_cast<std::int32_t>(stored.size()));
    ar.WriteRaw(stored.data(), static_cast<int>(stored.size()));
    const auto p = ar.Payload();
    return std::vector<std::uint8_t>(p.begin(), p.end());
}

void CFakePlatform::Impl::AnswerPort(ConnId id, const qvwire::CRPFrame& frame)
{
    std::string key;
    PortScript script;
    {
        Guard g(lock);
        key = portKey;
        script = portScript;
    }
    const auto& p = frame.Body();
    if (p.size() > INT_MAX)
        return;
    FakePortOp op;
    op.conn = id;
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, p.data(), static_cast<int>(p.size()));
    in.ReadString(op.sn);
    in.ReadRaw(op.guid.data(), 16);
    in.ReadInt32(op.subCommand);
    if (in.HasReadFailure())
        return;
    op.values.assign(p.begin() + in.Position(), p.end());
    if (IsDataSub(op.subCommand)) {
        if (op.subCommand == kMultiSessionData) {
            std::int32_t zero = 0;
            in.ReadInt32(op.sessionUid);
            in.ReadInt32(op.closeFlag);
            in.ReadInt32(zero);
            in.ReadInt32(zero);
        }
        ReadData(in, key, op);
    }
    {
        Guard g(lock);
        portOps.push_back(op);
        changed.notify_all();
    }

    std::optional<std::vector<FakePortReply>> replies;
    if (script)
        replies = script(id, op);
    if (!replies) {
        FakePortReply r;
        r.sn = op.sn;
        r.guid = op.guid;
        r.subCommand = op.subCommand;
        r.text = "OK";
        if (op.hasData) {
            if (!op.dataOk)
                return; // a gateway answers nothing to data it cannot read
            r.data = op.data;
        }
        replies = std::vector<FakePortReply>{r};
    }
    for (const auto& r : *replies)
        Reply(id, kCmdPort, PortReplyBody(r), 0, 0);
}

bool CFakePlatform::SendPortReply(ConnId conn, const FakePortReply& reply)
{
    const auto body = m_impl->PortReplyBody(reply);
    return Send(conn, kCmdPort, body);
}

void CFakePlatform::SetPortScrambleKey(const std::string& key)
{
    Guard g(m_impl->lock);
    m_impl->portKey = key;
}

void CFakePlatform::SetPortScript(PortScript script)
{
    Guard g(m_impl->lock);
    m_impl->portScript = std::move(script);
}

std::vector<FakePortOp> CFakePlatform::PortOps() const
{
    Guard g(m_impl->lock);
    return m_impl->portOps;
}

void CFakePlatform::SetProgHubXml(std::string xml)
{
    Guard g(m_impl->lock);
    m_impl->progHubXml = std::move(xml);
}

std::string CFakePlatform::ProgHubXml(const std::vector<ProgHubNode>& nodes)
{
    // Values here are host names, numbers and plain names chosen by tests: no markup.
    std::string x = "<root><proghub>";
    auto attr = [&x](const char* name, const std::string& v) {
        if (!v.empty())
            x += std::string(" ") + name + "=\"" + v + "\"";
    };
    for (const auto& n : nodes) {
        x += "<node";
        attr("nm", n.nm);
        attr("addr", n.addr);
        attr("addrgw", n.addrgw);
        attr("port", n.port);
        attr("portts", n.portts);
        x += "/>";
    }
    return x + "</proghub></root>";
}

std::vector<std::uint8_t> CFakePlatform::StatePushBody(const std::string& sn, std::int32_t state)
{
    qvwire::TBoxEventMsg event;
    event.code = qvwire::TBoxEventMsg::kCodeStateChange;
    event.boxSn = qvwire::TCountedStr(sn);
    event.state = state;
    qvwire::TTagValue value;
    value.SetEventMsg(event);
    qvwire::CBinArchive ar(static_cast<int>(512 + sn.size()));
    ar.WriteInt32(1);
    value.Serialize(ar);
    const auto p = ar.Payload();
    return std::vector<std::uint8_t>(p.begin(), p.end());
}

} // namespace qvpeers
