// The fake platform's side of the port-mapping program's port operations (RM_CMD_PORT):
// it reads each request the way a gateway would, logs it, and answers from the port
// script or with its built-in answer. The port data codec here is the gateway's own, kept
// apart from the program's so that tests compare two independent readings of the bytes.
#include "testpeers/FakePlatform.h"
#include "testpeers/FakePlatformImpl.h"
#include "testpeers/FakePortOps.h"

#include "common/wire/BinArchive.h"
#include "common/wire/BoxEventMsg.h"
#include "common/wire/TagValue.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace qvpeers {

namespace {

using Guard = std::lock_guard<std::mutex>;

} // namespace

std::vector<std::uint8_t> CFakePlatform::Impl::PortReplyBody(const FakePortReply& reply)
{
    std::string key;
    {
        Guard g(lock);
        key = portKey;
    }
    return FakePortReplyBody(reply, key);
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
    FakePortOp op;
    op.conn = id;
    if (!ReadFakePortOp(frame.Body(), key, op))
        return;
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
        if (!DefaultFakePortReply(op, r))
            return;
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
