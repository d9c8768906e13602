/*
 * Checks CModuleMgr as the owner of the channel list: creating channels with defaults, saving and
 * loading modules.xml, lookups, and stopping or deleting run windows. FillSample builds four
 * channels whose exact XML is kGolden, so the save and load tests compare whole texts. Channels
 * pass between manager and caller as unique_ptr through Create, Add and Remove, while lookups give
 * plain pointers into the list. The run window tests count stops and deletions in variables
 * outside the windows, because the windows are gone by the time the counts are checked.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "common/sys/MessageBox.h"
#include "porthub/core/model/ChannelRunWnd.h"
#include "porthub/core/model/ModuleCan.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/model/ModuleUdp.h"
#include "tests/support/TestSupport.h"

using namespace qvporthub;

namespace {

// The text must be a well-formed GUID in braces, since the result is dereferenced without a check.
TGuid GuidOf(const char* text) { return *TGuid::FromBraced(text); }

// Binary mode keeps each \r\n as it is in the file, which the comparison with kGolden depends on.
// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is flushed and closed before the function returns.
void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Channels of four kinds, as the file below holds them.
void FillSample(CModuleMgr& mgr)
{
    // The kind passed to Create decides the class, which is what makes the cast valid. The fields
    // are filled before the channel is moved into the list. Tests rely on the order of the Add
    // calls: serial is At(0), TCP At(1), UDP At(2) and the last one At(3).
    auto serial = mgr.Create(kModuleSerial);
    auto* s = static_cast<CModuleSerial*>(serial.get());
    s->SetGuid(GuidOf("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    s->m_strBoxSn = "SN1";
    s->m_strBoxName = "一号网关";
    s->m_strBoxDesc = "D";
    s->m_strLocalPort = "COM3";
    s->m_params.m_nPort = 2;
    s->m_params.m_nBaud = 19200;
    mgr.Add(std::move(serial));

    auto tcp = mgr.Create(kModuleTcpClient);
    auto* t = static_cast<CModuleTCPClient*>(tcp.get());
    t->SetGuid(GuidOf("{11111111-2222-3333-4444-555555555555}"));
    t->m_strBoxSn = "SN2";
    // Hotlink and timeout are set away from their defaults of true and 300, so the golden text
    // shows that the channel's own values are written.
    t->m_bHotlink = false;
    t->m_nTimeout = 60;
    t->m_strBindAddr = "127.0.0.1";
    t->m_params.m_strTcpTarAddr = "192.168.1.10";
    t->m_params.m_nTcpTarPort = 502;
    mgr.Add(std::move(tcp));

    // No cast is needed here: the GUID and m_params belong to the common base class.
    auto udp = mgr.Create(kModuleUdp);
    udp->SetGuid(GuidOf("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));
    udp->m_params.m_strUdpTarAddr = "10.0.0.2";
    udp->m_params.m_nUdpTarPort = 161;
    mgr.Add(std::move(udp));

    auto pp = mgr.Create(kModulePPClient);
    auto* p = static_cast<CModulePPClient*>(pp.get());
    p->SetGuid(GuidOf("{00000000-0000-0000-0000-000000000007}"));
    p->m_strBoxSn = "SN7";
    p->m_dwFlags = 8;
    mgr.Add(std::move(pp));
}

// The comparison is byte for byte: attribute order, the space after the declaration, tabs and line
// ends all count. Values FillSample does not set appear as defaults, such as timeout 300 or the
// UDP ports 6001 and 6002, so changing a default changes this text too. The last kind writes no
// hotlink.
const std::string kGolden =
    "<?xml version=\"1.0\" encoding=\"GBK\"?> \r\n"
    "<root>\r\n"
    "\t<module kind=\"0\" guid=\"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\" boxsn=\"SN1\" "
    "boxname=\"一号网关\" boxdesc=\"D\" hotlink=\"1\" timeout=\"300\" lport=\"COM3\" rport=\"2\" "
    "rbaud=\"19200\" rbit=\"8\" rstop=\"0\" rparity=\"0\" rspeed=\"0\" />\r\n"
    "\t<module kind=\"1\" guid=\"{11111111-2222-3333-4444-555555555555}\" boxsn=\"SN2\" "
    "boxname=\"\" boxdesc=\"\" hotlink=\"0\" timeout=\"60\" conflict=\"0\" llistenport=\"6000\" "
    "lbndip=\"127.0.0.1\" rtarip=\"192.168.1.10\" rtarport=\"502\" rbindip=\"\" rbindport=\"0\" />\r\n"
    "\t<module kind=\"2\" guid=\"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\" boxsn=\"\" boxname=\"\" "
    "boxdesc=\"\" hotlink=\"1\" timeout=\"300\" uflg=\"1\" lbindip=\"\" lbindport=\"6001\" "
    "lclientip=\"\" lclientport=\"6002\" rtarip=\"10.0.0.2\" rtarport=\"161\" rbindip=\"\" "
    "rbindport=\"0\" />\r\n"
    "\t<module kind=\"7\" guid=\"{00000000-0000-0000-0000-000000000007}\" boxsn=\"SN7\" "
    "boxname=\"\" boxdesc=\"\" uflg=\"8\" timeout=\"300\" />\r\n"
    "</root>\r\n";

struct FakeRunWnd : IChannelRunWnd {
    explicit FakeRunWnd(int* stops, int* deletes) : m_stops(stops), m_deletes(deletes) {}
    ~FakeRunWnd() override { ++*m_deletes; }
    void StopMapping() override { ++*m_stops; }
    void OnPortReply(std::uint16_t, const std::string&, const qvsys::TGuid&, std::uint32_t,
                     std::int32_t, const std::string&, std::int32_t, const std::uint8_t*) override {}
    int* m_stops;
    int* m_deletes;
};

} // namespace

TEST(ModuleMgr, SavesTheGoldenLayoutAndLoadsItBack)
{
    qvtest::TempDir dir;
    CModuleMgr mgr;
    FillSample(mgr);
    // Set explicitly so that the check after SaveXml proves the save cleared the flag.
    mgr.SetDirty();
    ASSERT_EQ(0, mgr.SaveXml(dir.path()));
    EXPECT_FALSE(mgr.IsDirty());
    EXPECT_EQ(kGolden, ReadFile(dir.path() / "modules.xml"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "modules.xml.tmp"));

    CModuleMgr loaded;
    ASSERT_EQ(0, loaded.LoadXml(dir.path()));
    ASSERT_EQ(4u, loaded.Count());
    // Writing the loaded list out again covers every saved attribute at once; the checks below
    // cover what the XML does not show.
    EXPECT_EQ(kGolden, loaded.XmlText());
    const auto* s = static_cast<const CModuleSerial*>(loaded.At(0));
    EXPECT_EQ(kModuleSerial, s->m_nKind);
    // The name is not in the file: after loading it is the braced GUID, and the document path is
    // the folder plus that name and ".mod".
    EXPECT_EQ("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", s->m_strName);
    EXPECT_EQ(dir.path() / "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}.mod", s->m_strDocPath);
    // COM3 is m_strLocalPort and COM2 comes from m_nPort being 2. The braces hold the gateway's
    // description followed directly by its name.
    EXPECT_EQ("本地:COM3<->远程:COM2 {D一号网关}", s->Describe());
    // The UDP channel keeps its TCP fields at their defaults: they are not written.
    const CModule* udp = loaded.At(2);
    EXPECT_EQ("", udp->m_params.m_strTcpTarAddr);
    EXPECT_EQ(0, udp->m_params.m_nTcpTarPort);
    EXPECT_EQ(8u, static_cast<const CModulePPClient*>(loaded.At(3))->m_dwFlags);
}

// Without channels the root is written as one self-closed element, not as an opening and a closing
// line.
TEST(ModuleMgr, EmptyListWritesDeclarationAndEmptyRoot)
{
    CModuleMgr mgr;
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?> \r\n<root />\r\n", mgr.XmlText());
}

TEST(ModuleMgr, FailedSaveKeepsDirtyAndTheOldFile)
{
    qvtest::TempDir dir;
    CModuleMgr mgr;
    FillSample(mgr);
    mgr.SetDirty();
    // No such folder: nothing can be written.
    EXPECT_EQ(-1, mgr.SaveXml(dir.path() / "missing"));
    EXPECT_TRUE(mgr.IsDirty());

    // The rename cannot replace a folder of that name: the temporary file goes away again.
    std::filesystem::create_directory(dir.path() / "modules.xml");
    EXPECT_EQ(-1, mgr.SaveXml(dir.path()));
    EXPECT_TRUE(mgr.IsDirty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "modules.xml.tmp"));
}

TEST(ModuleMgr, LoadSkipsUnknownKindsAndReadsMissingAttributesAsZero)
{
    qvtest::TempDir dir;
    // Four entries, of which kind 9 is skipped. The kind 7 entry therefore becomes At(1) and the
    // one without attributes At(2).
    WriteFile(dir.path() / "modules.xml",
              "<?xml version=\"1.0\" encoding=\"GBK\"?> \r\n<root>"
              "<module kind=\"0\" guid=\"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\"/>"
              "<module kind=\"9\"/>"
              "<module kind=\"7\" guid=\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"/>"
              "<module/>"
              "</root>");
    CModuleMgr mgr;
    // Cleared first, so the later check shows that loading does not mark the list as changed.
    mgr.SetDirty(false);
    ASSERT_EQ(0, mgr.LoadXml(dir.path()));
    ASSERT_EQ(3u, mgr.Count());
    EXPECT_FALSE(mgr.IsDirty());
    EXPECT_EQ(kModuleSerial, mgr.At(0)->m_nKind);
    EXPECT_EQ(kModulePPClient, mgr.At(1)->m_nKind);
    EXPECT_EQ(kModuleSerial, mgr.At(2)->m_nKind);   // no kind: serial
    // Absent numbers read as 0, not as the constructor's defaults.
    EXPECT_FALSE(mgr.At(0)->m_bHotlink);
    EXPECT_EQ(0, mgr.At(0)->m_nTimeout);
    EXPECT_EQ(0, mgr.At(0)->m_params.m_nBaud);
    // A GUID without braces is not taken: the fresh one stays.
    EXPECT_EQ(38u, mgr.At(1)->m_strGuid.size());
    EXPECT_NE("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", mgr.At(1)->m_strGuid);
    // m_guid and its text form must agree, since lookups take the binary GUID while the file holds
    // the text.
    EXPECT_EQ(mgr.At(1)->m_guid.ToBraced(), mgr.At(1)->m_strGuid);
}

TEST(ModuleMgr, MissingOrBrokenFileLeavesTheListAlone)
{
    qvtest::TempDir dir;
    CModuleMgr mgr;
    // The list is filled first because an empty one could not show that a failed load keeps the
    // channels. The first load finds no file, the second a document cut inside a tag.
    FillSample(mgr);
    EXPECT_EQ(-1, mgr.LoadXml(dir.path()));
    WriteFile(dir.path() / "modules.xml", "<root><module kind=\"0\"");
    EXPECT_EQ(-1, mgr.LoadXml(dir.path()));
    EXPECT_EQ(4u, mgr.Count());
}

TEST(ModuleMgr, NewChannelsCarryTheirDefaults)
{
    CModuleMgr mgr;
    // Kinds outside the known range give null, so a caller that takes the kind from outside has to
    // check the result.
    EXPECT_EQ(nullptr, mgr.Create(8));
    EXPECT_EQ(nullptr, mgr.Create(-1));
    // Every kind starts with the full set of parameters, including those it does not use: a serial
    // channel has a CAN speed of 10 too.
    for (int kind = 0; kind < kModuleKindCount; ++kind) {
        auto m = mgr.Create(kind);
        ASSERT_TRUE(m) << kind;
        EXPECT_EQ(kind, m->m_nKind);
        EXPECT_EQ(38u, m->m_strGuid.size());
        EXPECT_TRUE(m->m_bHotlink);
        EXPECT_EQ(300, m->m_nTimeout);
        EXPECT_EQ(9600, m->m_params.m_nBaud);
        EXPECT_EQ(8, m->m_params.m_nDataBits);
        EXPECT_EQ(10, m->m_params.m_nCanSpeed);
    }
    auto a = mgr.Create(kModuleSerial);
    auto b = mgr.Create(kModuleSerial);
    EXPECT_NE(a->m_strGuid, b->m_strGuid);
    // The unnamed channel lives until the comparison is done, so the plain pointer taken from it
    // is still valid.
    EXPECT_EQ(6000, static_cast<CModuleTCPClient*>(mgr.Create(kModuleTcpPnP).get())->m_nListenPort);
    auto can = mgr.Create(kModuleCan);
    EXPECT_EQ(6011, static_cast<CModuleCan*>(can.get())->m_nBindPort);
    EXPECT_EQ(6012, static_cast<CModuleCan*>(can.get())->m_nClientPort);
}

TEST(ModuleMgr, LookupsForReplyRouting)
{
    CModuleMgr mgr;
    FillSample(mgr);
    const TGuid tcpGuid = GuidOf("{11111111-2222-3333-4444-555555555555}");
    // Kind and GUID must both match; the right GUID with another kind finds nothing.
    EXPECT_EQ(mgr.At(1), mgr.FindByKindGuid(kModuleTcpClient, tcpGuid));
    EXPECT_EQ(nullptr, mgr.FindByKindGuid(kModuleUdp, tcpGuid));
    // The SN is compared without regard to case, but it must belong to the same channel as the
    // GUID: SN1 exists, yet on another channel.
    EXPECT_EQ(mgr.At(1), mgr.FindBySnGuid("sn2", tcpGuid));
    EXPECT_EQ(nullptr, mgr.FindBySnGuid("SN1", tcpGuid));
    EXPECT_EQ(mgr.At(1), mgr.FindByGuid(tcpGuid));
    EXPECT_EQ(mgr.At(3), mgr.FindByKind(kModulePPClient));
    EXPECT_EQ(nullptr, mgr.FindByKind(kModuleCan));

    // Two names that differ only in case count as equal. The search gives the first in list order,
    // and passing that channel as the second argument gives the next.
    mgr.At(0)->m_strName = "Same";
    mgr.At(2)->m_strName = "SAME";
    EXPECT_EQ(mgr.At(0), mgr.FindByName("same"));
    EXPECT_EQ(mgr.At(2), mgr.FindByName("same", mgr.At(0)));
    EXPECT_EQ(nullptr, mgr.FindByName("same2"));

    // Remove hands ownership to the caller. Because taken keeps the channel alive, its pointer can
    // be passed again below, where null means it is no longer in the list.
    std::unique_ptr<CModule> taken = mgr.Remove(mgr.At(1));
    ASSERT_TRUE(taken);
    EXPECT_EQ(3u, mgr.Count());
    EXPECT_EQ(nullptr, mgr.FindByGuid(tcpGuid));
    EXPECT_EQ(nullptr, mgr.Remove(taken.get()));
}

TEST(ModuleMgr, RunWindowIsStoppedOnceAndDeletedWithTheChannel)
{
    int stops = 0;
    int deletes = 0;
    CModuleMgr mgr;
    CModule* m = mgr.Add(mgr.Create(kModuleSerial));
    m->DestroyRunWnd();   // none: nothing happens
    m->AttachRunWnd(std::make_unique<FakeRunWnd>(&stops, &deletes));
    // The first call stops the window and deletes it, leaving RunWnd null. The second finds no
    // window, so both counts stay at 1.
    mgr.StopAll();
    mgr.StopAll();
    EXPECT_EQ(1, stops);
    EXPECT_EQ(1, deletes);
    EXPECT_EQ(nullptr, m->RunWnd());

    // Deleting a channel deletes its window without stopping it.
    m->AttachRunWnd(std::make_unique<FakeRunWnd>(&stops, &deletes));
    // The window goes with its channel: deletes rises to 2 while stops stays at 1. m must not be
    // used after this.
    CModuleMgr::DeleteChannel(mgr.Remove(m));
    EXPECT_EQ(1, stops);
    EXPECT_EQ(2, deletes);
}

// A window whose stop shows a message box, as a run window's stop may; what the box's
// event loop does is the test's.
struct BoxedRunWnd : FakeRunWnd {
    BoxedRunWnd(int* stops, int* deletes) : FakeRunWnd(stops, deletes) {}
    void StopMapping() override
    {
        // Counted before the box is shown, so the stop is already recorded when the handler starts
        // to change the list.
        FakeRunWnd::StopMapping();
        qvsys::QvMessageBox("请选择一个编程服务器!", "错误");
    }
};

// While the first stop's box is up, a channel not yet stopped is deleted and two are added:
// the deleted one is not stopped (its window goes with it), every other one is, once.
TEST(ModuleMgr, StopAllWalksAListThatItsStepsChange)
{
    int stops = 0;
    int deletes = 0;
    CModuleMgr mgr;
    // Gives a channel a window that uses the shared counters and returns the channel, so that
    // creating and attaching fit in one expression.
    auto attach = [&](CModule* m) {
        m->AttachRunWnd(std::make_unique<BoxedRunWnd>(&stops, &deletes));
        return m;
    };
    CModule* a = attach(mgr.Add(mgr.Create(kModuleTcpClient)));
    CModule* b = attach(mgr.Add(mgr.Create(kModuleUdp)));
    CModule* c = attach(mgr.Add(mgr.Create(kModuleCan)));
    std::vector<CModule*> added;
    int boxes = 0;
    const qvsys::MessageBoxHandler previous = qvsys::SetMessageBoxHandler([&](const qvsys::MessageBoxRequest&) {
        // Only the first box changes the list. Without this condition each stop would add two more
        // channels, and b would be removed again after its deletion.
        if (++boxes == 1) {
            CModuleMgr::DeleteChannel(mgr.Remove(b));
            for (std::int32_t kind : {kModuleSerial, kModuleTcpClientMS})
                added.push_back(attach(mgr.Add(mgr.Create(kind))));
        }
        return qvsys::IDOK;
    });
    mgr.StopAll();
    // The handler refers to local variables of this test, so the previous one is put back before
    // they go out of scope.
    qvsys::SetMessageBoxHandler(previous);

    EXPECT_EQ(4, stops);    // a, c and the two added
    EXPECT_EQ(5, deletes);  // b's unstopped, and the four stopped
    EXPECT_EQ(4, boxes);
    // b is left out because it was deleted in the handler and its pointer is no longer valid.
    for (CModule* m : {a, c, added[0], added[1]})
        EXPECT_EQ(nullptr, m->RunWnd());
    // Three at the start, less b, plus the two added. Stopping removes windows, not channels.
    EXPECT_EQ(4u, mgr.Count());
}

TEST(ModuleMgr, DescribeLinesPerKind)
{
    CModuleMgr mgr;
    auto can = mgr.Create(kModuleCan);
    can->m_params.m_nCanPort = 1;
    can->m_strBoxDesc = "D";
    can->m_strBoxName = "N";
    EXPECT_EQ("CAN:本地UDP{:6011--:6012}<->远程:Port1 {DN}", can->Describe());
    auto udp = mgr.Create(kModuleUdp);
    // Nothing is set on this channel, so the local side shows the default ports 6001 and 6002, the
    // target shows port 0 and the braces stay empty.
    EXPECT_EQ("UDP:本地{:6001--:6002}<->远程{:0-0} {}", udp->Describe());
    auto pnp = mgr.Create(kModuleTcpPnP);
    pnp->m_params.m_strTcpTarAddr = "h";
    pnp->m_params.m_nTcpTarPort = 80;
    EXPECT_EQ("<编程模式> 本地监听:6000<->远程:h:80 {}", pnp->Describe());
    auto pp = mgr.Create(kModulePPClient);
    pp->m_strBoxSn = "S";
    pp->m_strBoxName = "N";
    pp->m_strBoxDesc = "D";
    // This kind puts description and name outside the braces with a space between them, and the SN
    // inside; the other lines put description and name inside without a space.
    EXPECT_EQ("Orvane:D N {S}", pp->Describe());
}
