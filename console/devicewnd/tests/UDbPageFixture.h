#pragma once
// The field data page of one gateway against the fake platform: a real link window logged
// on, the KMsg reply handling feeding the page through its page seam, and a small tag
// library built with the archive writers.
#include "common/sys/FakeClock.h"
#include "common/sys/MsgTarget.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsg.h"
#include "common/wire/KMsgEnvelope.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFormUDb.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/model/UDb.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/KMsgReplyPages.h"
#include "console/platform/RMDispatcherWnd.h"
#include "console/platform/RMFrame.h"
#include "console/platform/RMRequests.h"
#include "testpeers/FakeGateway.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMdiArea>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace udbtest {

using namespace qvconsole;

inline constexpr const char* kSN = "SN-A";
inline constexpr std::uint32_t kLibVersion = 5;

// One tag record: type, name, description, number, mode (value type | access << 8).
struct TagDef {
    std::int32_t type;
    std::string name, desc;
    std::int32_t number;
    std::int32_t mode;
};
struct GroupDef {
    std::int32_t kind;
    std::string name, desc;
    std::vector<TagDef> tags;
    std::vector<GroupDef> children;
};

inline void WriteGroup(qvwire::CBinArchive& ar, const GroupDef& g)
{
    ar.WriteInt32(g.kind);
    ar.WriteString(g.name);
    ar.WriteString(g.desc);
    ar.WriteInt32(static_cast<std::int32_t>(g.tags.size()));
    for (const TagDef& t : g.tags) {
        ar.WriteInt32(t.type);
        ar.WriteString(t.name);
        ar.WriteString(t.desc);
        ar.WriteInt32(t.number);
        ar.WriteInt32(t.mode);
    }
    ar.WriteInt32(static_cast<std::int32_t>(g.children.size()));
    for (const GroupDef& c : g.children)
        WriteGroup(ar, c);
}

// db: system tag S0; channel C1 (device D1: T1 analog RW, T2 digital R, T3 accumulator,
// T4 object attribute, T0 type 0; device D2 empty); channel ChnOPC (device D3).
inline GroupDef SampleLibrary()
{
    GroupDef d1{UDB_KIND_DEVICE, "D1", "设备一",
                {{1, "T1", "温度", 101, 2 | (3 << 8)}, {2, "T2", "开关", 102, 1 | (1 << 8)},
                 {4, "T3", "电度", 103, 2 | (1 << 8)}, {11, "T4", "属性", 104, 3}, {0, "T0", "无类型", 105, 0}},
                {}};
    GroupDef c1{UDB_KIND_CHANNEL, "C1", "通道一", {}, {d1, {UDB_KIND_DEVICE, "D2", "设备二", {}, {}}}};
    GroupDef opc{UDB_KIND_CHANNEL, "ChnOPC", "OPC", {}, {{UDB_KIND_DEVICE, "D3", "设备三", {}, {}}}};
    return {UDB_KIND_ROOT, "db", "库", {{10, "S0", "系统", 100, 1}}, {c1, opc}};
}

inline std::string LibraryBody(std::uint32_t version, const GroupDef& root)
{
    qvwire::CBinArchive ar(1 << 16);
    ar.WriteUInt32(version);
    WriteGroup(ar, root);
    return std::string(ar.Payload());
}

inline void LoadLibrary(CUDb& udb, std::uint32_t version = kLibVersion, const GroupDef& root = SampleLibrary())
{
    const std::string body = LibraryBody(version, root);
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body.data(), static_cast<int>(body.size()));
    ASSERT_EQ(udb.Serialize(ar), UDB_OK);
}

// The data of a pause request, as the gateway reads it.
struct PauseBody {
    std::int32_t level = -1, seconds = -1;
    std::string channel, device;
    bool operator==(const PauseBody&) const = default;
};
inline PauseBody ReadPause(const std::string& data)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, data.data(), static_cast<int>(data.size()));
    PauseBody p;
    ar.ReadInt32(p.level);
    ar.ReadInt32(p.seconds);
    ar.ReadStdString(p.channel);
    ar.ReadStdString(p.device);
    EXPECT_FALSE(ar.HasReadFailure());
    return p;
}

// Hands the reply handling's page calls to the page.
class CPageSeam : public IKMsgReplyPages {
public:
    void ResetTagReport(CXBox&) override
    {
        if (page)
            page->ResetTagReport();
    }
    void OnTagECatchSet(CXBox&, const std::string& tag, std::int32_t rsn, const std::string& rss) override
    {
        if (page)
            page->OnTagECatchSet(tag, rsn, rss);
    }
    void OnTagWriteReply(CXBox&, const std::string& text, std::int32_t result, const std::string& rt) override
    {
        if (page)
            page->OnTagWriteReply(text, result, rt);
    }
    CBoxFormUDb* page = nullptr;
};

class CHandlerSeams : public IRMDispatcherSeams {
public:
    explicit CHandlerSeams(IKMsgReplyPages& pages) : handler(nullptr, &pages) {}
    int DispatchKMsg(std::unique_ptr<qvwire::TKMsg>& msg) override { return handler.Dispatch(msg); }
    CKMsgReplyHandler handler;
};

// Stands in for the tab view: WM_BOX_DATA for the field data page goes on to it.
class CRelay : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t code, qvsys::WPARAM w, qvsys::LPARAM l) override
    {
        if (code == WM_BOX_DATA && w == BOXPAGE_UDB && page != 0)
            qvsys::PostMsg(page, code, w, l);
    }
    qvsys::MsgTargetId page = 0;
};

class UDbPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App().SetAppDir(tmp.path());
        App().m_strWorkDir.clear();
        App().m_pXDb = std::make_unique<CXDb>();
        App().m_nRegistMode = 0;
        App().m_strEnt = "Root";
        App().m_strUser = "admin";
        SetDeviceWndLinkGetter([this]() -> CRMClientWnd* { return linkPresent ? &wnd : nullptr; });
        qvpeers::FakeGateway gw;
        gw.sn = kSN;
        gw.uid = 11;
        gw.name = "一号网关";
        fake.SetGateways({gw});
        fake.SetDbVersion(7);
        ASSERT_TRUE(fake.Start());
        wnd.SetSeams(&seams);
        wnd.Init();
        wnd.Logon("app", "user", "pw", "127.0.0.1", fake.Port());
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.m_bLoggedOn == 1 && wnd.IsConnected(); }));
        const auto list = qvpeers::BuildBoxListBody(7, {gw});
        auto frame = CRMFrame::Make(RM_CMD_BOX_LIST, 0, 7, list.data(), static_cast<int>(list.size()));
        wnd.DispatchFrame(*frame);
        box = App().m_pXDb->FindBox(kSN);
        ASSERT_NE(box, nullptr);
        box->m_hBoxWnd = relay.TargetId();
        doc.m_pBox = box;
    }
    void TearDown() override
    {
        page.reset();
        pages.page = nullptr;
        SetDeviceWndLinkGetter({});
        wnd.Shutdown();
        fake.Stop();
        App().m_nRegistMode = 1;
        App().m_pXDb.reset();
    }

    // The page, made once the gateway's library is as the test wants it.
    CBoxFormUDb& Page()
    {
        if (!page) {
            page = std::make_unique<CBoxFormUDb>(doc);
            pages.page = page.get();
            relay.page = page->TargetId();
        }
        return *page;
    }

    // KMsg requests of this kind the fake has received, in order.
    std::vector<qvwire::TKMsg> Requests(std::int32_t kind) const
    {
        std::vector<qvwire::TKMsg> out;
        for (const auto& f : fake.Frames()) {
            if (f.header.command != qvpeers::kCmdKMsg)
                continue;
            auto read = qvwire::KMsgEnvelope::Read(f.payload.data(), f.payload.size(), f.header.subCode != 0);
            for (const auto& m : read.messages)
                if (m->Kind() == kind)
                    out.push_back(*m);
        }
        return out;
    }
    // Waits for the count-th request of a kind (1-based).
    std::optional<qvwire::TKMsg> WaitRequest(std::int32_t kind, std::size_t count = 1)
    {
        if (!qvtest::WaitFor([&] { return Requests(kind).size() >= count; }))
            return std::nullopt;
        return Requests(kind)[count - 1];
    }
    // Sends a fetch of the library as a fence: once it arrived, whatever was sent before has
    // too. Returns the kinds received before it, since the last fence.
    std::vector<std::int32_t> KindsUntilFence()
    {
        const std::size_t before = Requests(KMSG_FETCH_BOX_LIBRARY).size();
        wnd.SendKMsg(kSN, 0, 0, {}, KMSG_FETCH_BOX_LIBRARY, 0, 0, "fence", nullptr, 0);
        EXPECT_TRUE(WaitRequest(KMSG_FETCH_BOX_LIBRARY, before + 1).has_value());
        std::vector<std::int32_t> kinds;
        std::size_t fences = 0;
        for (const auto& f : fake.Frames()) {
            if (f.header.command != qvpeers::kCmdKMsg)
                continue;
            auto read = qvwire::KMsgEnvelope::Read(f.payload.data(), f.payload.size(), f.header.subCode != 0);
            for (const auto& m : read.messages) {
                if (m->Kind() == KMSG_FETCH_BOX_LIBRARY && m->m_strText == "fence") {
                    ++fences;
                    continue;
                }
                if (fences == m_fences)
                    kinds.push_back(m->Kind());
            }
        }
        m_fences = fences;
        return kinds;
    }
    // Runs the page's queued messages.
    void Settle()
    {
        bool done = false;
        QMetaObject::invokeMethod(&area, [&] { done = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(qvtest::WaitFor([&] { return done; }));
    }

    qvtest::TempDir tmp;
    qvsys::CFakeClock clock{1700000000};
    qvsys::CScopedClock scopedClock{clock};
    qvpeers::CFakePlatform fake;
    CPageSeam pages;
    CHandlerSeams seams{pages};
    CRMDispatcherWnd wnd;
    CRelay relay;
    QMdiArea area;
    CModuleMultiDocTemplate tmpl{&area};
    CBoxDoc doc{tmpl};
    CXBox* box = nullptr;
    bool linkPresent = true;
    std::unique_ptr<CBoxFormUDb> page;

private:
    std::size_t m_fences = 0;
};

} // namespace udbtest
