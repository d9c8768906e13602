#include "testpeers/FakeZZBodies.h"

namespace qvpeers {

FakeBodyWriter& FakeBodyWriter::I32(std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    return *this;
}

FakeBodyWriter& FakeBodyWriter::U16(std::uint16_t v)
{
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

FakeBodyWriter& FakeBodyWriter::I64(std::int64_t v)
{
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        m_bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    return *this;
}

FakeBodyWriter& FakeBodyWriter::Text(const std::string& s)
{
    I32(static_cast<std::int32_t>(s.size()));
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    return *this;
}

namespace {
template <class T>
std::int32_t CountOf(const std::vector<T>& v, std::optional<std::int32_t> count)
{
    return count ? *count : static_cast<std::int32_t>(v.size());
}

void Shares(FakeBodyWriter& w, const std::vector<FakeZZShare>& shares)
{
    w.I32(static_cast<std::int32_t>(shares.size()));
    for (const FakeZZShare& s : shares)
        w.Text(s.account).I64(s.tShare).I64(s.tSecond);
}
} // namespace

FakeBody FakeOpLogBody(const std::vector<FakeZZOpLog>& entries, std::optional<std::int32_t> count)
{
    FakeBodyWriter w;
    w.I32(CountOf(entries, count));
    for (const FakeZZOpLog& e : entries) {
        for (std::uint16_t v : e.time)
            w.U16(v);
        w.Text(e.source).I32(e.sourceNo).Text(e.target).I32(e.itemCode).Text(e.item).Text(e.key).Text(e.param);
        w.I32(e.rtCode).Text(e.result);
    }
    return w.Take();
}

FakeBody FakeAppListBody(std::int32_t options, const std::vector<FakeZZApp>& apps, std::optional<std::int32_t> count)
{
    FakeBodyWriter w;
    w.I32(options).I32(CountOf(apps, count));
    for (const FakeZZApp& a : apps)
        w.Text(a.name).Text(a.description).I64(a.tCreate).I32(a.state).I32(a.rights).Text(a.bindingCodes).I32(a.userCount);
    return w.Take();
}

FakeBody FakeAppCfgBody(const std::string& description, const std::string& codes, std::int32_t options)
{
    FakeBodyWriter w;
    w.Text(description).Text(codes).I32(options);
    return w.Take();
}

FakeBody FakeUserListBody(const std::vector<FakeZZUser>& users, std::optional<std::int32_t> count)
{
    FakeBodyWriter w;
    w.I32(CountOf(users, count));
    for (const FakeZZUser& u : users) {
        w.Text(u.name).Text(u.description).I32(static_cast<std::int32_t>(u.counter)).I64(u.tCreate).I64(u.tSecond);
        w.I32(u.state).I32(u.attributes).I32(u.rights).I32(0).Text(u.bindingCodes).I32(0);
    }
    return w.Take();
}

FakeBody FakeUserCfgBody(const std::string& description, const std::string& codes, std::int32_t rights,
                         std::int32_t flags)
{
    FakeBodyWriter w;
    w.Text(description).Text(codes).I32(rights).I32(flags);
    return w.Take();
}

FakeBody FakeUserBoxesBody(const std::vector<FakeZZUserBox>& boxes, std::optional<std::int32_t> count)
{
    FakeBodyWriter w;
    w.I32(CountOf(boxes, count));
    for (const FakeZZUserBox& b : boxes)
        w.Text(b.sn).I32(b.uid).I32(b.state).Text(b.name).Text(b.description).Text(b.bindingCode);
    return w.Take();
}

FakeBody FakeT3InfoBody(const std::vector<FakeZZT3>& entries)
{
    FakeBodyWriter w;
    w.I32(static_cast<std::int32_t>(entries.size()));
    for (const FakeZZT3& e : entries)
        w.Text(e.account).Text(e.text).Text(e.data).I64(0).Text({});
    return w.Take();
}

FakeBody FakeRootAssignedBody(const std::vector<FakeZZRootBox>& boxes, const std::vector<FakeZZPreAssign>* pre,
                              std::optional<std::int32_t> count)
{
    FakeBodyWriter w;
    w.I32(CountOf(boxes, count));
    for (const FakeZZRootBox& b : boxes) {
        w.Text(b.sn).I32(b.uid).Text(b.name).Text(b.description);
        Shares(w, b.shares);
    }
    if (pre) {
        w.I32(static_cast<std::int32_t>(pre->size()));
        for (const FakeZZPreAssign& p : *pre)
            w.Text(p.app).Text(p.sn).I64(p.tAssigned);
    }
    return w.Take();
}

FakeBody FakeShareListBody(const std::vector<FakeZZShareBox>& boxes, const std::vector<std::string>& accounts)
{
    FakeBodyWriter w;
    w.I32(static_cast<std::int32_t>(boxes.size()));
    for (const FakeZZShareBox& b : boxes) {
        w.Text(b.sn).I32(b.attributes).I32(b.uid).Text(b.name).Text(b.description);
        Shares(w, b.shares);
    }
    w.I32(static_cast<std::int32_t>(accounts.size()));
    for (const std::string& a : accounts)
        w.Text(a).Text({});
    return w.Take();
}

} // namespace qvpeers

#include "testpeers/FakeZZ.h"

namespace qvpeers {

void ScriptDemoZZ(CFakeZZ& zz)
{
    const std::int64_t t0 = 1700000000;
    auto body = [](FakeBody b) {
        FakeZZReplyScript s;
        s.blob = std::move(b);
        return s;
    };
    zz.SetReply(100, body(FakeAppListBody(1, {{"Root", "系统应用", t0, 1, 0xFFFF, "", 1},
                                             {"Demo", "演示应用", t0 + 3600, 0, 0x001F, "DEMO01;DEMO02", 3}})));
    zz.SetReply(103, body(FakeAppCfgBody("演示应用", "DEMO01;DEMO02", 1)));
    zz.SetReply(200, body(FakeUserListBody({{"Admin", "管理员", 3, t0, 0, 0, 0, 0x1F, "DEMO01"},
                                            {"operator", "值班员", 1, t0 + 60, 0, 0, 0, 0x03, ""}})));
    zz.SetReply(206, body(FakeUserCfgBody("值班员", "", 0x23, 0)));
    zz.SetReply(208, body(FakeUserBoxesBody({{"QV1000001", 1, 1, "一号网关", "泵房", "DEMO01"}})));
    zz.SetReply(209, body(FakeT3InfoBody({{"operator", "T3", "{\"nickName\":\"op\"}"}})));
    std::vector<FakeZZPreAssign> pre = {{"Demo", "QV1000009", t0 + 7200}};
    FakeZZReplyScript assigned = body(FakeRootAssignedBody(
        {{"QV1000001", 1, "一号网关", "泵房", {{"operator", t0 + 120, 0}}}, {"QV1000002", 2, "二号网关", "配电室", {}}},
        &pre));
    assigned.valueB = 1;
    zz.SetReply(300, assigned);
    zz.SetReply(350, body(FakeShareListBody({{"QV1000001", 0, 1, "一号网关", "泵房", {{"operator", t0 + 120, 0}}}},
                                            {"Admin", "operator"})));
    FakeZZOpLog entry;
    const std::uint16_t when[8] = {2024, 1, 1, 2, 8, 30, 0, 0};
    std::copy(std::begin(when), std::end(when), entry.time);
    entry.source = "admin";
    entry.sourceNo = 1;
    entry.target = "operator";
    entry.itemCode = 7;
    entry.item = "修改账号";
    entry.key = "operator";
    entry.result = "成功";
    zz.SetReply(80, body(FakeOpLogBody({entry})));
}

} // namespace qvpeers
