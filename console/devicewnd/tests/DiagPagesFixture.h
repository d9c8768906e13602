#pragma once
// The diagnosis pages against the fake platform: a link window connected to it, whose
// received KMsgs go through the real reply handling into the gateway model, and a page
// seam that hands replies to the pages under test.
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsgEnvelope.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/model/ConsoleServices.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/KMsgReplyPages.h"
#include "console/platform/RMClientWnd.h"
#include "console/platform/RMFrame.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace diagtest {

using namespace qvconsole;
using qvwire::CBinArchive;
using qvwire::TKMsg;

inline constexpr const char* kSn = "QV10020001";

template <class F>
std::string Bytes(F&& write)
{
    CBinArchive ar(1 << 16);
    write(ar);
    return std::string(ar.Payload());
}

// A reply as the fake sends it (kind 0: the request's kind).
inline TKMsg Reply(std::int32_t kind, std::int32_t param, std::string data, std::int32_t result = 0)
{
    TKMsg m;
    m.m_nKind = kind;
    m.m_nParam = param;
    m.m_data = std::move(data);
    m.m_nResult = result;
    return m;
}

class CDiagLink : public CRMClientWnd {
public:
    void DispatchFrame(CRMFrame& frame) override
    {
        if (frame.Command() == qvwire::RM_CMD_KMSG)
            OnKMsgFrame(frame);
    }
    int DispatchKMsg(std::unique_ptr<TKMsg>& msg) override { return handler ? handler->Dispatch(msg) : 0; }
    CKMsgReplyHandler* handler = nullptr;
};

// How the shell hands replies to the pages under test.
class CDiagPages : public IKMsgReplyPages {
public:
    qvsys::MsgTargetId FieldForwardingPage(const CXBox&) const override { return forwarding; }
    void OnShellDeviceReply(CXBox&, const TKMsg& msg) override
    {
        if (shell)
            shell(msg);
    }
    qvsys::MsgTargetId forwarding = 0;
    std::function<void(const TKMsg&)> shell;
};

class CRecServices : public IConsoleServices {
public:
    void WriteCommLog(const std::string& module, const std::string& line, bool show) override
    {
        comm.push_back(module + "|" + line + (show ? "|show" : ""));
    }
    std::vector<std::string> comm;
};

class DiagPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallServices(&services);
        App().m_pXDb = std::make_unique<CXDb>();
        App().m_dwRights = 0x1;
        App().m_anLogonValues[0] = 1; // extended headers: results travel both ways
        const std::string list = Bytes([](CBinArchive& ar) {
            ar.WriteInt32(1);
            ar.WriteInt32(1);
            ar.WriteString(kSn);
            ar.WriteInt32(7);
            ar.WriteInt32(1);
            ar.WriteInt32(0);
            for (int i = 0; i < 9; ++i)
                ar.WriteString("");
        });
        CBinArchive ar(CBinArchive::kLoad, list.data(), static_cast<int>(list.size()));
        std::vector<std::string> sns;
        ASSERT_EQ(App().m_pXDb->MergeBoxList(ar, sns), 0);
        box = App().m_pXDb->FindBox(kSn);
        ASSERT_NE(box, nullptr);
        doc = std::make_unique<CBoxDoc>(tmpl);
        doc->m_pBox = box;
        SetDeviceWndLinkGetter([this] { return link.get(); });
    }
    void TearDown() override
    {
        SetDeviceWndLinkGetter({});
        if (link)
            link->Shutdown();
        link.reset();
        fake.Stop();
        doc.reset();
        App().m_pXDb.reset();
        App().m_anLogonValues[0] = 0;
        App().m_nRegistMode = 1;
        InstallServices(nullptr);
    }

    // A link connected to the fake and taken as logged on; replies go through the handler.
    void Connect()
    {
        fake.SetRequireLogon(false);
        ASSERT_TRUE(fake.Start(0));
        link = std::make_unique<CDiagLink>();
        link->handler = &handler;
        link->Init();
        link->Logon("Root", "admin", "pw", "127.0.0.1", fake.Port());
        ASSERT_TRUE(qvtest::WaitFor([&] { return link->IsConnected() != 0; }));
        link->KillTimer(CRMClientWnd::kPaceTimer); // only the pages' requests
        link->m_bLoggedOn = 1;
    }
    // A link window that is not connected.
    void Disconnected()
    {
        link = std::make_unique<CDiagLink>();
        link->handler = &handler;
    }

    // The KMsgs the fake received so far, in order.
    std::vector<TKMsg> Sent() const
    {
        std::vector<TKMsg> out;
        for (const auto& f : fake.Frames()) {
            if (f.header.command != qvpeers::kCmdKMsg)
                continue;
            auto read = qvwire::KMsgEnvelope::Read(f.payload.data(), f.payload.size(), f.header.subCode != 0);
            for (auto& m : read.messages)
                out.push_back(*m);
        }
        return out;
    }
    std::vector<TKMsg> SentOfKind(std::int32_t kind) const
    {
        std::vector<TKMsg> out;
        for (auto& m : Sent())
            if (m.Kind() == kind)
                out.push_back(m);
        return out;
    }
    // Waits for the count-th message of the kind (1-based) to reach the fake.
    std::optional<TKMsg> WaitSent(std::int32_t kind, std::size_t count = 1)
    {
        if (!qvtest::WaitFor([&] { return SentOfKind(kind).size() >= count; }))
            return std::nullopt;
        return SentOfKind(kind)[count - 1];
    }
    // Every frame queued so far has reached the fake: a heartbeat queued now arrives last.
    void Flush()
    {
        const auto before = fake.LastSeq();
        link->SendHeartbeat();
        fake.WaitForCommand(qvpeers::kCmdHeartbeat, qvtest::kWaitLimit, before);
    }
    // First: the link's thread reads it until TearDown has ended the link.
    qvtest::TestClock testClock;
    CRecServices services;
    CModuleMultiDocTemplate tmpl{nullptr};
    std::unique_ptr<CBoxDoc> doc;
    CXBox* box = nullptr;
    qvpeers::CFakePlatform fake;
    CDiagPages pages;
    CKMsgReplyHandler handler{nullptr, &pages};
    std::unique_ptr<CDiagLink> link;
};

} // namespace diagtest
