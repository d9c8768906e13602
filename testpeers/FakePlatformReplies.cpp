// The fake platform's built-in answers: logon check and reply, device list, status,
// descriptions, registrations, value writes, file requests and KMsg replies.
#include "testpeers/FakePlatform.h"
#include "testpeers/FakePlatformImpl.h"

#include "common/wire/BinArchive.h"
#include "common/wire/KMsgEnvelope.h"
#include "common/wire/SealedJsonBlock.h"

#include <algorithm>

namespace qvpeers {

namespace {

using Guard = std::lock_guard<std::mutex>;

std::vector<std::uint8_t> ReplyBytes(const qvwire::CBinArchive& ar)
{
    const auto p = ar.Payload();
    return std::vector<std::uint8_t>(p.begin(), p.end());
}

// Room for a body of a few numbers and the given texts.
int Room(std::initializer_list<std::size_t> texts)
{
    std::size_t n = 256;
    for (auto t : texts)
        n += t + 4;
    return static_cast<int>(n);
}

bool KnownClientKind(int kind)
{
    return kind == qvwire::LogonRequest::kClientKindConsole ||
           kind == qvwire::LogonRequest::kClientKindPortHub ||
           kind == qvwire::LogonRequest::kClientKindFieldGate;
}

const FakeGateway* FindGateway(const std::vector<FakeGateway>& gateways, const std::string& sn)
{
    auto it = std::find_if(gateways.begin(), gateways.end(),
                           [&](const FakeGateway& g) { return g.sn == sn; });
    return it == gateways.end() ? nullptr : &*it;
}

} // namespace

std::vector<std::uint8_t> FakeLogonReply::Body() const
{
    qvwire::CBinArchive ar(Room({reason.size(), configXml.size(), firmware.size()}));
    ar.WriteInt32(error);
    ar.WriteString(reason);
    ar.WriteInt32(featureLevel);
    ar.WriteString(configXml);
    ar.WriteInt32(rightsEx);
    ar.WriteInt32(rights);
    ar.WriteInt32(field7);
    ar.WriteInt32(field8);
    ar.WriteInt32(rights3);
    ar.WriteInt32(field10);
    if (subCode >= 1) {
        ar.WriteInt32(ext1);
        ar.WriteInt32(ext2);
    }
    if (subCode >= 2)
        ar.WriteStdString(firmware);
    return ReplyBytes(ar);
}

std::vector<std::uint8_t> FakeLogonReply::BodyV2(const std::string& xml) const
{
    qvwire::CBinArchive ar(Room({reason.size(), xml.size()}));
    ar.WriteInt32(error);
    ar.WriteString(reason);
    ar.WriteInt32(0);
    ar.WriteString(std::string());
    ar.WriteString(xml);
    return ReplyBytes(ar);
}

std::string FakeLogonReply::ConfigXml(int hdsf, int cfgflg, const std::string& tdbHost,
                                      int tdbPort, const std::string& tdbName, int tdbFlag)
{
    // Attribute values here are numbers and host/database names: no markup characters.
    std::string x = "<root hdsf=\"" + std::to_string(hdsf) + "\" cfgflg=\"" +
                    std::to_string(cfgflg) + "\"";
    if (tdbHost.empty())
        return x + "/>";
    return x + "><tdb ip=\"" + tdbHost + "\" pt=\"" + std::to_string(tdbPort) + "\" inm=\"" +
           tdbName + "\" flg=\"" + std::to_string(tdbFlag) + "\"/></root>";
}

void CFakePlatform::Impl::Reply(ConnId id, std::uint16_t command,
                                const std::vector<std::uint8_t>& body, std::uint16_t subCode,
                                std::uint32_t flags)
{
    Guard g(lock);
    QueueLocked(id, qvwire::RPFrameHeader{command, subCode, flags, dbVersion}, body.data(),
                body.size());
}

void CFakePlatform::Impl::AnswerLogon(ConnId id, const qvwire::CRPFrame& frame)
{
    std::string keyNow, reason;
    std::vector<FakeAccount> accountsNow;
    std::optional<std::string> passwordNow;
    FakeLogonReply reply;
    std::string hubXml;
    {
        Guard g(lock);
        ++logonCount;
        keyNow = key;
        accountsNow = accounts;
        passwordNow = password;
        reply = this->reply;
        reason = refusalReason;
        hubXml = progHubXml;
    }

    std::int32_t err = 0;
    std::string json;
    std::optional<qvwire::LogonFields> fields;
    const auto& p = frame.Body();
    const auto body = qvwire::LogonRequest::ReadBody(p.data(), p.size());
    if (!body || body->version != 1) {
        err = kLogonErrBadBody;
    } else if (const int rc = qvwire::SealedJsonBlock::Open(body->block.data(), body->block.size(),
                                                            keyNow, json);
               rc != qvwire::kSealOk) {
        err = rc;
    } else {
        fields = qvwire::LogonRequest::ParseJson(json);
        if (!fields || !KnownClientKind(fields->clientKind)) {
            err = kLogonErrBadJson;
        } else if (!accountsNow.empty()) {
            const bool match = std::any_of(accountsNow.begin(), accountsNow.end(), [&](const FakeAccount& a) {
                return a.application == fields->application && a.account == fields->account &&
                       a.password == fields->password;
            });
            if (!match)
                err = kLogonErrBadAccount;
        } else if (passwordNow && *passwordNow != fields->password) {
            err = kLogonErrBadAccount;
        }
    }

    if (err != 0) {
        reply.error = err;
        reply.reason = reason;
    }
    {
        Guard g(lock);
        if (fields && err != kLogonErrBadJson)
            lastLogon = fields;
        auto it = conns.find(id);
        if (it != conns.end()) {
            FakeConnInfo& info = it->second->info;
            if (fields) {
                info.logon = fields;
                info.logonJson = json;
            }
            info.loggedOn = reply.error == 0;
        }
        if (reply.error == 0)
            ++acceptedLogonCount;
        changed.notify_all();
    }
    const bool portHub = fields && fields->clientKind == qvwire::LogonRequest::kClientKindPortHub;
    if (frame.Header().command == kCmdLogonV2) {
        Reply(id, kCmdLogonV2, reply.BodyV2(hubXml));
        return;
    }
    if (portHub)
        reply.configXml = hubXml;
    Reply(id, kCmdLogon, reply.Body(), reply.subCode);
}

void CFakePlatform::Impl::AnswerKMsg(ConnId id, const qvwire::CRPFrame& frame)
{
    const bool extended = frame.Header().subCode != 0;
    const auto& p = frame.Body();
    auto read = qvwire::KMsgEnvelope::Read(p.data(), p.size(), extended);
    KMsgScript script;
    std::map<std::int32_t, std::vector<qvwire::TKMsg>> table;
    {
        Guard g(lock);
        script = kmsgScript;
        table = kmsgTable;
    }
    std::vector<qvwire::TKMsg> replies;
    for (const auto& msg : read.messages) {
        std::optional<std::vector<qvwire::TKMsg>> r;
        if (script)
            r = script(id, *msg);
        if (!r) {
            auto it = table.find(msg->Kind());
            if (it == table.end())
                continue;
            r = it->second;
        }
        for (auto& m : *r) {
            if (m.m_strSN.empty())
                m.m_strSN = msg->m_strSN;
            if (m.m_nKind == 0)
                m.m_nKind = msg->m_nKind;
            replies.push_back(std::move(m));
        }
    }
    if (replies.empty())
        return;
    std::size_t room = 64;
    for (const auto& m : replies)
        room += 128 + m.m_strSN.size() + m.m_strExt.size() + m.m_strText.size() +
                m.m_strResult.size() + m.m_data.size() + qvwire::KMsgEnvelope::kPackSlack;
    qvwire::CBinArchive ar(static_cast<int>(room));
    qvwire::KMsgEnvelope::WriteCount(ar, static_cast<std::int32_t>(replies.size()));
    for (const auto& m : replies)
        qvwire::KMsgEnvelope::WriteMessage(ar, m, extended);
    Reply(id, kCmdKMsg, ReplyBytes(ar), extended ? 1 : 0);
}

void CFakePlatform::Impl::Answer(ConnId id, const qvwire::CRPFrame& frame)
{
    const std::uint16_t cmd = frame.Header().command;
    bool echoHb, packed;
    std::vector<FakeGateway> gws;
    std::uint32_t ver;
    {
        Guard g(lock);
        auto it = conns.find(id);
        const bool loggedOn = it != conns.end() && it->second->info.loggedOn;
        if (requireLogon && !loggedOn && cmd != kCmdLogon && cmd != kCmdLogonV2 &&
            cmd != kCmdHeartbeat)
            return;
        echoHb = echoHeartbeat;
        packed = packBoxList;
        gws = gateways;
        ver = dbVersion;
    }
    const auto& p = frame.Body();
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, p.data(), static_cast<int>(p.size()));

    switch (cmd) {
    case kCmdHeartbeat:
        if (echoHb)
            Reply(id, kCmdHeartbeat, {});
        break;
    case kCmdLogon:
    case kCmdLogonV2:
        AnswerLogon(id, frame);
        break;
    case kCmdBoxListV2: {
        const auto body = BuildBoxListV2Body(gws);
        if (packed)
            Reply(id, kCmdBoxListV2, PackPlatformBody(body), 0, 1);
        else
            Reply(id, kCmdBoxListV2, body);
        break;
    }
    case kCmdPort:
        AnswerPort(id, frame);
        break;
    case kCmdBoxStatus:
        Reply(id, kCmdBoxStatus, BuildBoxStatusBody(gws));
        break;
    case kCmdBoxList: {
        const auto body = BuildBoxListBody(static_cast<std::int32_t>(ver), gws);
        if (packed)
            Reply(id, kCmdBoxList, PackPlatformBody(body), 0, 1);
        else
            Reply(id, kCmdBoxList, body);
        break;
    }
    case kCmdBoxDescGet: {
        std::string sn;
        in.ReadString(sn);
        Reply(id, kCmdBoxDescGet, BuildBoxDescBody(sn, FindGateway(gws, sn)));
        break;
    }
    case kCmdBoxDescSet: {
        std::int32_t count = 0, a = 0, b = 0;
        std::string sn, text;
        in.ReadInt32(count);
        in.ReadString(sn);
        in.ReadInt32(a);
        in.ReadInt32(b);
        in.ReadString(text);
        qvwire::CBinArchive out(Room({sn.size(), text.size()}));
        out.WriteInt32(1);
        out.WriteString(sn);
        out.WriteInt32(FindGateway(gws, sn) ? 0 : -1);
        out.WriteString(text);
        Reply(id, kCmdBoxDescSet, ReplyBytes(out));
        break;
    }
    case kCmdRegisterAll:
        Reply(id, kCmdRegisterAll, {});
        break;
    case kCmdRegisterBox: {
        std::int32_t flag = 0;
        std::string sn;
        in.ReadInt32(flag);
        in.ReadString(sn);
        Reply(id, kCmdRegisterBox, BuildRegisterBoxBody(flag, sn, FindGateway(gws, sn) != nullptr));
        break;
    }
    case kCmdBoxRTData: {
        std::int32_t one = 0;
        std::string sn;
        in.ReadInt32(one);
        in.ReadString(sn);
        // Result 1: no value block follows (a handler scripts real-time data).
        qvwire::CBinArchive out(Room({sn.size()}));
        out.WriteString(sn);
        out.WriteInt32(1);
        Reply(id, kCmdBoxRTData, ReplyBytes(out));
        break;
    }
    case kCmdValueWrite: {
        qvwire::CBinArchive out(Room({2}));
        out.WriteInt32(0);
        out.WriteString("OK");
        Reply(id, kCmdValueWrite, ReplyBytes(out));
        break;
    }
    case kCmdBoxFileUpload:
    case kCmdBoxFileSync: {
        std::string sn, text, file;
        std::int32_t param = 0;
        in.ReadString(sn);
        in.ReadInt32(param);
        in.ReadString(text);
        in.ReadString(file);
        qvwire::CBinArchive out(Room({sn.size(), text.size(), file.size()}));
        out.WriteString(sn);
        out.WriteInt32(param);
        out.WriteString(text);
        out.WriteString(file);
        Reply(id, cmd, ReplyBytes(out));
        break;
    }
    case kCmdKMsg:
        AnswerKMsg(id, frame);
        break;
    default:
        break; // logged only
    }
}

} // namespace qvpeers
