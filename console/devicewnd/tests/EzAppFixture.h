#pragma once
// The edge-application page against the fake platform: the diagnosis fixture's link, with
// a reply handler whose page seam reaches the page under test, a temporary install folder
// for configurator plug-ins, and builders of the gateway's reply bodies.
#include "console/devicewnd/BoxFormEzApp.h"
#include "console/devicewnd/EzApp.h"
#include "console/devicewnd/TextRowsModel.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"

#include "common/sys/MsgTarget.h"
#include "common/text/qt/QtText.h"
#include "console/model/VQAppState.h"
#include "testpeers/FakeToolReplies.h"
#include "tests/support/BuiltFile.h"

#include <QTableView>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace eztest {

using namespace diagtest;
namespace fs = std::filesystem;

// What the shell does for the page: hands it the edge-application replies.
class CEzPages : public IKMsgReplyPages {
public:
    qvsys::MsgTargetId EzAppPage(const CXBox&) const override { return page ? page->EzAppPage() : 0; }
    void OnAppConfigReply(CXBox&, const TKMsg& m) override { page->OnAppConfigReply(m); }
    void OnAppConfigSetReply(CXBox&, const TKMsg& m) override { page->OnAppConfigSetReply(m); }
    void OnAppTablesReply(CXBox&, const TKMsg& m) override { page->OnAppTablesReply(m); }
    void OnAppTagValuesReply(CXBox&, const TKMsg& m) override { page->OnAppTagValuesReply(m); }
    void OnAppEventsReply(CXBox&, const TKMsg& m) override { page->OnAppEventsReply(m); }
    void OnAppOperationReply(CXBox&, const TKMsg& m) override { page->OnAppOperationReply(m); }
    void OnAppExtDbReply(CXBox&, const TKMsg& m) override { page->OnAppExtDbReply(m); }
    void OnAppManualSetReply(CXBox&, const TKMsg& m) override { page->OnAppManualSetReply(m); }
    CBoxFormEzApp* page = nullptr;
};

// Receives one posted message: everything posted before it on this thread was delivered.
class CDrainMark : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override { seen = true; }
    bool seen = false;
};

// The GUID, name and AID that lead every edge-application body, then what follows.
template <class F>
std::string BodyWith(const std::string& guid, const std::string& name, const std::string& aid, F&& rest)
{
    return Bytes([&](CBinArchive& ar) {
        ar.WriteString(guid);
        ar.WriteString(name);
        ar.WriteString(aid);
        rest(ar);
    });
}
inline std::string Body(const std::string& guid, const std::string& name, const std::string& aid)
{
    return qvpeers::EzAppReplyData(guid, name, aid);
}
inline std::string Body(const std::string& guid, const std::string& name, const std::string& aid,
                        const std::string& text)
{
    return qvpeers::EzAppReplyData(guid, name, aid, {text});
}
// The texts of a request body, in order, up to its end.
inline std::vector<std::string> Texts(const std::string& data, int count)
{
    CBinArchive ar(CBinArchive::kLoad, data.data(), static_cast<int>(data.size()));
    std::vector<std::string> out(static_cast<std::size_t>(count));
    for (auto& s : out)
        ar.ReadString(s);
    return out;
}

inline TKMsg Answer(std::int32_t kind, std::string data, std::int32_t result = 0, std::string resultText = {})
{
    TKMsg m = Reply(kind, 0, std::move(data), result);
    m.m_strResult = std::move(resultText);
    return m;
}

class EzAppTest : public DiagPagesTest {
protected:
    void SetUp() override
    {
        DiagPagesTest::SetUp();
        App().m_strInstallPath = install.path();
        page = std::make_unique<CBoxFormEzApp>(*doc);
        ezPages.page = page.get();
    }
    void TearDown() override
    {
        ezPages.page = nullptr;
        page.reset();
        App().m_strInstallPath.clear();
        DiagPagesTest::TearDown();
    }
    void ConnectEz()
    {
        Connect();
        link->handler = &ezHandler;
    }
    // The gateway's list (name, AID) as the page merges it.
    void SetApps(const std::vector<std::pair<std::string, std::string>>& apps)
    {
        box->m_lstEzApps.clear();
        for (const auto& [name, aid] : apps) {
            qvwire::TEzAppListItem item;
            item.m_strName = name;
            item.m_strAid = aid;
            item.m_nFlags = 1;
            item.m_strDesc = "d-" + name;
            box->m_lstEzApps.push_back(item);
        }
        page->OnBoxData(0, 0);
    }
    void Select(int row)
    {
        page->List()->clearSelection();
        if (row >= 0)
            page->List()->selectRow(row);
        page->TakeSelection();
    }
    TEzApp& AppAt(int row) { return *page->FindApp(page->Model().Cell(row, 1), page->Model().Cell(row, 4)); }
    // Puts a built plug-in where the page looks for the AID's plug-in.
    void InstallPlugin(const std::string& aid, const char* variant)
    {
        const fs::path folder = install.path() / "DsDrivers" / aid;
        fs::create_directories(folder);
        fs::copy_file(fs::path(QV_EZPLUGIN_DIR) / (std::string("ezplugin_") + variant + ".so"),
                      folder / (aid + ".so"), fs::copy_options::overwrite_existing);
    }
    // Every message posted so far on this thread has been delivered.
    void Drain()
    {
        CDrainMark mark;
        mark.Post(1);
        ASSERT_TRUE(qvtest::WaitFor([&] { return mark.seen; }));
    }

    qvtest::TempDir install;
    std::unique_ptr<CBoxFormEzApp> page;
    CEzPages ezPages;
    CKMsgReplyHandler ezHandler{nullptr, &ezPages};
};

} // namespace eztest
