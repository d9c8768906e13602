// The online maintenance window against the fake platform: the resource reply, the update
// list, uploads, the project fetch requests, restarts, the development system's start.
#include "console/fleet/XProjectSyncWnd.h"
#include "console/fleet/XProjectASSaveDlg.h"

#include "FleetFixture.h"

#include "common/sys/PlainName.h"
#include "common/sys/Process.h"
#include "common/sys/Clock.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ModalRunner.h"
#include "console/platform/RMDispatcherWnd.h"
#include "console/platform/RMRequests.h"
#include "testpeers/FakeFleetReplies.h"
#include "testpeers/FakePlatformFiles.h"
#include "tests/support/BuiltFile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <fstream>
#include <random>

namespace fleettest {
namespace {

namespace fs = std::filesystem;
using qvpeers::VerListReplyData;
using qvtext::GbkToQString;
using qvtext::QStringToGbk;

// Makes the parent folders first, since an ofstream creates none, and replaces any earlier
// content. The temporary stream closes at the end of its statement, so the bytes are written out
// before the next step reads the file.
void WriteFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that does not exist yet reads as an empty string, which lets WaitFor poll for output
// another process has still to write.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixed seed gives the same bytes on every run. Random bytes hardly compress, so they keep a
// packed image large, and they include values a text-mode copy could alter.
std::string Noise(std::size_t n)
{
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Cells are converted to GBK so that they compare byte for byte with the expected strings; the
// result keeps the row order.
std::vector<std::string> Column(QTreeWidget* list, int col)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(QStringToGbk(list->topLevelItem(i)->text(col)));
    return out;
}

class XProjectSyncWndTest : public FleetTest {
protected:
    // The gateways must be set before FindBox can return one, and the old paths are saved before
    // they are pointed into the temporary folder.
    void SetUp() override
    {
        FleetTest::SetUp();
        SetGateways({{"QV100", "泵站", "一号"}, {"QV200", "n2", ""}});
        box = App().m_pXDb->FindBox("QV100");
        ASSERT_NE(box, nullptr);
        saved = {App().m_strInstallPath, App().m_strWorkDir};
        App().m_strInstallPath = tmp.path() / "studio";
        App().m_strWorkDir = tmp.path() / "work";
        App().m_strEnt = "ent";
        App().m_strUser = "op";
        wnd = CXProjectSyncWnd::OpenFor(*box);
    }
    // App() outlives the single test, so its paths go back before the next one runs.
    void TearDown() override
    {
        App().m_strInstallPath = saved[0];
        App().m_strWorkDir = saved[1];
        FleetTest::TearDown();
    }
    void Report(std::int32_t type, const std::string& ver, const std::vector<qvpeers::FakeModuleVer>& modules,
                std::optional<std::int32_t> count = std::nullopt)
    {
        wnd->OnVerListReply(Reply(50020, VerListReplyData(type, ver, modules, count)));
    }
    // Asks for the context menu after selecting, as a right click would, so that a following
    // OnCommand acts on this row. A failed ASSERT leaves only this helper, not the calling test.
    void SelectRow(int row)
    {
        wnd->FileList()->clearSelection();
        wnd->FileList()->topLevelItem(row)->setSelected(true);
        ASSERT_TRUE(wnd->FileListMenu());
    }
    // The last two words of a file request: piece size and timeout.
    static std::pair<std::int32_t, std::int32_t> Params(const qvpeers::FakeFrameRecord& f)
    {
        // Copies the final eight bytes as two 32-bit integers in host byte order; the payload must
        // hold at least eight. memcpy is used because the words may lie at an unaligned address.
        std::int32_t v[2];
        std::memcpy(v, f.payload.data() + f.payload.size() - 8, 8);
        return {v[0], v[1]};
    }

    qvtest::TempDir tmp;
    // Counts over all frames recorded so far, so a test can show that a step sent nothing extra,
    // which finding one matching frame would not prove.
    std::size_t CountCommand(std::uint16_t command) const
    {
        std::size_t n = 0;
        for (const auto& f : fake.Frames())
            n += f.header.command == command ? 1 : 0;
        return n;
    }

    // Install path first, work folder second; TearDown restores them by index.
    std::vector<fs::path> saved;
    CXBox* box = nullptr;
    CXProjectSyncWnd* wnd = nullptr;
};

TEST_F(XProjectSyncWndTest, ResourceReplyShowsTypeAndBuildsTheListInOrder)
{
    // The ver attribute here is the local version that column 2 shows for the firmware rows.
    WriteFile(App().m_strInstallPath / "verinfo.xml", "<?xml version=\"1.0\"?><Product ver=\"6.2.1\"/>");
    // The gateway claims more modules than it sends; the names that are no plain name get
    // no entry.
    Report(3, "5.1.0", {{1, "A", "1.0"}, {2, "B", "2.0"}, {0, "C", "3.0"}, {1, "..", "9"}, {2, "x\\y", "9"}}, 4000);
    // Modules() keeps what was received, unfiltered: five entries, whatever the claimed 4000. The
    // filter works when the list is built: four fixed rows plus A and B make six, as the module of
    // type 0 and the two bad names are left out.
    EXPECT_EQ(wnd->Modules().size(), 5u);
    EXPECT_EQ(QStringToGbk(wnd->TargetInfo()->text()), "类型:ARM 版本:5.1.0");
    EXPECT_EQ(QStringToGbk(wnd->TargetBox()->currentText()), "ARM");

    qvsys::CScriptedMessageBoxes boxes;
    wnd->OnGenerateList();
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(Column(wnd->FileList(), 1),
              (std::vector<std::string>{"db.xml", "corvlet_update.zip", "zfcode.dat", "upgrade.sh", "A\\A.soa", "B\\B.soa"}));
    EXPECT_EQ(Column(wnd->FileList(), 0),
              (std::vector<std::string>{"工程", "内核固件", "内核固件", "内核固件", "采集驱动", "转发驱动"}));
    // Column 2 is the local version and column 3 the gateway's: the reported 5.1.0 for a firmware
    // row, the module's own 1.0 for a driver row.
    EXPECT_EQ(Column(wnd->FileList(), 2)[1], "6.2.1");
    EXPECT_EQ(Column(wnd->FileList(), 3)[1], "5.1.0");
    EXPECT_EQ(Column(wnd->FileList(), 3)[4], "1.0");
    // The folder depends on the kind of entry: the project comes from the work folder under the
    // gateway's SN, firmware from the folder for the device type, a module of type 2 from
    // DsDrivers.
    EXPECT_EQ(wnd->Files()[0]->m_strLocalPath, App().m_strWorkDir / "QV100" / "db.xml");
    EXPECT_EQ(wnd->Files()[3]->m_strLocalPath, App().m_strInstallPath / "KernelUpdate" / "linux_arm" / "upgrade.sh");
    EXPECT_EQ(wnd->Files()[5]->m_strLocalPath, App().m_strInstallPath / "DsDrivers" / "B" / "B.soa");
    EXPECT_EQ(wnd->Files()[0]->m_strOperator, "ent.op");

    // A second build starts afresh; a new reply does not touch the list.
    wnd->OnGenerateList();
    EXPECT_EQ(wnd->FileList()->topLevelItemCount(), 6);
    Report(3, "5.2", {});
    // A reply replaces the module set even when it brings none, while the rows wait for the next
    // OnGenerateList.
    EXPECT_TRUE(wnd->Modules().empty());
    EXPECT_EQ(wnd->FileList()->topLevelItemCount(), 6);

    // Type 1: the win32 package and the arm code file, no drivers.
    Report(1, "w", {{1, "A", "1"}, {2, "B", "2"}});
    wnd->OnGenerateList();
    EXPECT_EQ(Column(wnd->FileList(), 1), (std::vector<std::string>{"db.xml", "corvlet_update.zip", "zfcode.dat"}));
    EXPECT_EQ(wnd->Files()[2]->m_strLocalPath, App().m_strInstallPath / "KernelUpdate" / "linux_arm" / "zfcode.dat");

    // Cut short after the version: the modules are gone, the rest stays.
    std::string cut = VerListReplyData(12, "7.0", {{1, "A", "1"}});
    // Three bytes fewer damage the single module record at the end but not the type and version
    // ahead of it, so type 12 is still taken over.
    cut.resize(cut.size() - 3);
    wnd->OnVerListReply(Reply(50020, cut));
    EXPECT_EQ(wnd->DeviceType(), 12);
    EXPECT_TRUE(wnd->Modules().empty());
    // Another kind, or no data, is ignored.
    wnd->OnVerListReply(Reply(50021, VerListReplyData(3, "x", {})));
    wnd->OnVerListReply(Reply(50020, ""));
    EXPECT_EQ(wnd->DeviceType(), 12);
}

TEST_F(XProjectSyncWndTest, GenerateRefusalsLeaveAnEmptyList)
{
    // Without a value in reported, the window gets no reply at all before the build.
    struct Case {
        std::optional<int> reported;
        int boxPos;
        const char* text;
    };
    // Each row isolates one check. The first has a valid box position but no reply; the second has
    // a reply but no choice; the third picks a position although type 10 is unknown; the last
    // pairs a known type with the wrong position.
    const Case cases[] = {
        {std::nullopt, 1, "请先查询设备资源!"},
        {10, 0, "请选择目标设备类型!"},
        {10, 1, "目标设备类型选择错误!"},
        {3, 5, "目标设备类型选择错误!"}, // K系列 for an ARM gateway
    };
    for (const Case& c : cases) {
        // A new window for each case, because a reply taken in by one would still count in the
        // next.
        auto* own = new CXProjectSyncWnd(box);
        std::unique_ptr<CXProjectSyncWnd> guard(own);
        if (c.reported)
            own->OnVerListReply(Reply(50020, VerListReplyData(*c.reported, "v", {})));
        if (c.reported == 10) {
            EXPECT_EQ(QStringToGbk(own->TargetInfo()->text()), "类型:Unknown:10 版本:v");
            EXPECT_EQ(own->TargetBox()->currentIndex(), 0);
        }
        // Set after the reply, because a reply selects a position itself: type 3 would move the
        // box to ARM and undo the choice made here.
        own->TargetBox()->setCurrentIndex(c.boxPos);
        qvsys::CScriptedMessageBoxes boxes;
        own->OnGenerateList();
        ASSERT_EQ(boxes.Count(), 1u) << c.text;
        EXPECT_EQ(boxes.LastText(), c.text);
        EXPECT_EQ(boxes.Asked()[0].caption, "提示");
        EXPECT_EQ(own->FileList()->topLevelItemCount(), 0);
        EXPECT_TRUE(own->Files().empty());
    }
}

TEST_F(XProjectSyncWndTest, PieceSizeAndTimeoutAreBounded)
{
    Report(5, "v", {});
    struct Case {
        const char* piece;
        const char* timeout;
        const char* shown;
    };
    // The two fields are bounded differently. The piece size is clamped to 512..65536, so 100000
    // gives 65536 and an empty field 512. A timeout outside 30..600 is not clamped but becomes 90:
    // both 29 and 601 give 90, while 30 and 600 stay.
    const Case cases[] = {
        {"100000", "0", "PackSize=65536 Timeout=90"}, {"100", "29", "PackSize=512 Timeout=90"},
        {"", "601", "PackSize=512 Timeout=90"},       {"40000", "", "PackSize=40000 Timeout=90"},
        {"512", "30", "PackSize=512 Timeout=30"},     {"65536", "600", "PackSize=65536 Timeout=600"},
    };
    for (const Case& c : cases) {
        wnd->PieceSizeEdit()->setText(c.piece);
        wnd->TimeoutEdit()->setText(c.timeout);
        wnd->OnGenerateList();
        for (const std::string& text : Column(wnd->FileList(), 4))
            EXPECT_EQ(text, c.shown) << c.piece << " " << c.timeout;
    }
}

TEST_F(XProjectSyncWndTest, UploadSendsPiecesOfTheFieldSizeWithTheTypesDigest)
{
    Connect(std::make_unique<CRMDispatcherWnd>());
    qvpeers::CFakePlatformFiles files(fake);
    // Compressible: the image is packed and carries a digest.
    std::string data;
    // Numbered lines pack well, so the image is worth compressing; the 90000 random bytes added
    // after them keep it longer than one piece of 40000 even when packed.
    for (int i = 0; i < 20000; ++i)
        data += "line " + std::to_string(i) + "\n";
    data += Noise(90000);
    WriteFile(App().m_strInstallPath / "KernelUpdate" / "linux_x64" / "upgrade.sh", data);
    Report(12, "v", {});
    // Entered before OnGenerateList, because the entries take their bounds from the fields when
    // the list is built.
    wnd->PieceSizeEdit()->setText("40000");
    wnd->OnGenerateList();
    SelectRow(3);
    EXPECT_EQ(wnd->SelectedFile(), wnd->Files()[3].get());

    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    wnd->OnCommand(CXProjectSyncWnd::ID_FILE_UPLOAD);
    ASSERT_EQ(boxes.Count(), 1u) << boxes.LastText();
    EXPECT_EQ(boxes.Asked()[0].text, "请确认该操作!\r\n 文件:" + wnd->Files()[3]->m_strLocalPath.string() + "将上传到设备中!");
    const auto& image = wnd->Files()[3]->m_buffer;
    ASSERT_FALSE(image.empty());
    // Rounds up, so a remainder gets its own piece: 80000 bytes make 2 pieces, 80001 make 3.
    const std::size_t pieces = (image.size() + 39999) / 40000;
    ASSERT_GE(pieces, 2u);
    ASSERT_EQ(wnd->LogList()->topLevelItemCount(), 1);
    EXPECT_EQ(Column(wnd->LogList(), 1)[0], "***请求:开始启动拆包传输,拆包数量:" + std::to_string(pieces));

    // Each poll ticks the pace timer by hand instead of waiting for a real one, and the wait ends
    // once the fake platform holds a complete image.
    ASSERT_TRUE(qvtest::WaitFor([&] {
        rm->OnPaceTimer(qvsys::Time64());
        return files.ReceivedImage().has_value();
    }));
    const auto got = files.ReceivedPieces();
    // Only the first piece is checked for the full size, since the last may be shorter.
    EXPECT_EQ(got[0].bytes.size(), 40000u);
    const auto content = qvpeers::ReadFakeFileImage(*files.ReceivedImage());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->sn, "QV100");
    EXPECT_EQ(content->fileName, "upgrade.sh");
    EXPECT_EQ(content->packed, 1);
    // The fake reader unpacks the data, so this compares the whole way from the local file through
    // packing, splitting and joining.
    EXPECT_EQ(std::string(content->data.begin(), content->data.end()), data);
    // MD5 fills half of the digest field.
    const std::size_t dataAt = wnd->Files()[3]->m_head.HeadBytes();
    const std::vector<std::uint8_t> zero(16, 0);
    EXPECT_TRUE(std::equal(zero.begin(), zero.end(), image.begin() + static_cast<long>(dataAt + 48)));

    // An ARM gateway's upload digests with SHA-256, whose second half is not zero.
    Report(3, "v", {});
    WriteFile(App().m_strInstallPath / "KernelUpdate" / "linux_arm" / "upgrade.sh", data);
    // The rebuild starts a fresh list, so references into the old entries, such as image, must not
    // be used from here on.
    wnd->OnGenerateList();
    SelectRow(3);
    boxes.Reply(qvsys::IDYES);
    wnd->OnCommand(CXProjectSyncWnd::ID_FILE_UPLOAD);
    const auto& arm = wnd->Files()[3]->m_buffer;
    ASSERT_FALSE(arm.empty());
    EXPECT_FALSE(std::equal(zero.begin(), zero.end(), arm.begin() + static_cast<long>(dataAt + 48)));
}

TEST_F(XProjectSyncWndTest, UploadRefusalsSendNothing)
{
    Connect(std::make_unique<CRMDispatcherWnd>());
    qvpeers::CFakePlatformFiles files(fake);
    WriteFile(App().m_strWorkDir / "QV100" / "db.xml", "");
    Report(3, "v", {{1, "Gone", "1"}});
    wnd->OnGenerateList();

    struct Case {
        int row;
        std::string text;
    };
    const fs::path missing = App().m_strInstallPath / "IoDrivers" / "Gone" / "Gone.soa";
    // Row 4 is the first driver row, after the project and three firmware files; its file was
    // never written. Row 0 is the project, which exists but has no bytes.
    const Case cases[] = {
        {4, "文件准备错误:本地文件不存在 File=" + missing.string()},
        {0, "文件准备错误:本地文件损坏.Err1,请检查本机病毒防火墙及相关权限! File=" +
                (App().m_strWorkDir / "QV100" / "db.xml").string()},
    };
    for (const Case& c : cases) {
        SelectRow(c.row);
        qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
        wnd->OnCommand(CXProjectSyncWnd::ID_FILE_UPLOAD);
        // Two boxes, the confirmation and then the error: the local file is checked only after the
        // user has said yes.
        ASSERT_EQ(boxes.Count(), 2u);
        EXPECT_EQ(boxes.LastText(), c.text);
        EXPECT_TRUE(wnd->Files()[static_cast<std::size_t>(c.row)]->m_buffer.empty());
    }
    // Before any reply the type is unknown: refused after the confirmation.
    auto fresh = std::make_unique<CXProjectSyncWnd>(box);
    Report(3, "v", {});
    wnd->OnGenerateList();
    // The list of the other window lends an entry; the fresh window knows no type.
    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    fresh->OnVerListReply(Reply(50020, ""));
    EXPECT_EQ(fresh->DeviceType(), 0);
    // Builds the rows directly, because OnGenerateList refuses to make a list while no resource
    // reply has come in.
    fresh->BuildUpdateList(3);
    fresh->FillFileList();
    fresh->FileList()->topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(fresh->FileListMenu());
    fresh->OnCommand(CXProjectSyncWnd::ID_FILE_UPLOAD);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.LastText(), "未知的设备型号! 请先查询设备资源!");

    // No: nothing happens. A right click on no row opens nothing and selects nothing.
    boxes.Reply(qvsys::IDNO);
    fresh->OnCommand(CXProjectSyncWnd::ID_FILE_UPLOAD);
    // Only the confirmation was added to the count, so No ends the command before the check of the
    // device type.
    EXPECT_EQ(boxes.Count(), 3u);
    fresh->FileList()->clearSelection();
    EXPECT_FALSE(fresh->FileListMenu());
    EXPECT_EQ(fresh->SelectedFile(), nullptr);

    // Checked once at the end, so that it covers every refusal above.
    EXPECT_TRUE(files.ReceivedPieces().empty());
    EXPECT_FALSE(fake.WaitForCommand(RM_CMD_FILE_PIECE, std::chrono::milliseconds(0), 0));
}

TEST_F(XProjectSyncWndTest, ProjectFetchRequestsCarryTheRequestBounds)
{
    Connect();
    wnd->PieceSizeEdit()->setText("40000");
    wnd->TimeoutEdit()->setText("700");
    wnd->AddLogLine("old");
    wnd->OnFetchDeviceProject();
    auto sync = Next(RM_CMD_BOX_FILE_SYNC, 0);
    ASSERT_TRUE(sync);
    // The fetch requests have a lower ceiling than the update entries: 40000 is cut to 32768 here,
    // though an entry would keep it. The timeout 700 is out of range and becomes 90.
    EXPECT_EQ(Params(*sync), std::make_pair(32768, 90));
    // The line "old" is gone, so a new fetch clears the log before it writes its own result.
    EXPECT_EQ(Column(wnd->LogList(), 1), (std::vector<std::string>{"***请求:设备工程上载指令 平台发送成功!"}));

    // A notice (1, 2) is only logged; (1, 3) asks for the file.
    qvwire::TKMsg notice = Reply(9000, "", 1);
    notice.m_nParam2 = 2;
    notice.m_strText = "设备通知A";
    wnd->OnFileSyncReply(notice);
    notice.m_nParam2 = 3;
    notice.m_strText = "设备通知B";
    wnd->OnFileSyncReply(notice);
    auto upload = Next(RM_CMD_BOX_FILE_UPLOAD, sync->seq);
    ASSERT_TRUE(upload);
    EXPECT_EQ(Params(*upload), std::make_pair(32768, 90));
    EXPECT_EQ(Column(wnd->LogList(), 1),
              (std::vector<std::string>{"***请求:设备工程上载指令 平台发送成功!", "设备通知A", "设备通知B",
                                        "***请求:平台文件同步指令 发送成功!"}));
    // The (1, 2) notice sent no request; the single frame belongs to (1, 3).
    EXPECT_EQ(CountCommand(RM_CMD_BOX_FILE_UPLOAD), 1u);

    wnd->LogTransferStatus("平台响应:确认接收设备文件上载指令 File=db.xml", 0, "OK");
    EXPECT_EQ(Column(wnd->LogList(), 1).back(), "平台响应:确认接收设备文件上载指令 File=db.xml [参数:0 OK]");

    // The link down: the request fails and says so.
    rm->Shutdown();
    wnd->OnFetchDeviceProject();
    // The failed attempt cleared the log as well, leaving just its own line.
    EXPECT_EQ(Column(wnd->LogList(), 1), (std::vector<std::string>{"***请求:设备工程上载指令 平台发送失败!"}));
}

TEST_F(XProjectSyncWndTest, RestartsDisableTheButtonsUntilTheTimer)
{
    qvsys::CScriptedMessageBoxes boxes;
    wnd->OnApplyUpdate(); // no link window: silent
    EXPECT_EQ(boxes.Count(), 0u);
    Connect();
    wnd->OnApplyUpdate();
    auto soft = Next(RM_CMD_BOX_RESTART, 0);
    ASSERT_TRUE(soft);
    std::int32_t op = 0;
    // The operation word lies at offset 9 of the payload: 1 when applying an update, 0 when
    // rebooting the device.
    std::memcpy(&op, soft->payload.data() + 4 + 5, 4);
    EXPECT_EQ(op, 1);
    EXPECT_FALSE(wnd->ApplyButton()->isEnabled());
    EXPECT_FALSE(wnd->RebootButton()->isEnabled());
    EXPECT_EQ(wnd->RestartTimer()->interval(), 30000);
    // Called directly to stand for the timer running out, so the test need not wait 30 seconds.
    wnd->OnTimer();
    EXPECT_TRUE(wnd->ApplyButton()->isEnabled());
    EXPECT_TRUE(wnd->RebootButton()->isEnabled());

    boxes.Reply(qvsys::IDNO);
    wnd->OnRebootDevice();
    EXPECT_EQ(boxes.Asked().back().caption, "警告");
    // Refusing the reboot leaves the buttons as they were, and the count of two restart frames
    // further down shows that nothing was sent.
    EXPECT_TRUE(wnd->ApplyButton()->isEnabled());
    boxes.Reply(qvsys::IDYES);
    wnd->OnRebootDevice();
    auto reboot = Next(RM_CMD_BOX_RESTART, soft->seq);
    ASSERT_TRUE(reboot);
    std::memcpy(&op, reboot->payload.data() + 4 + 5, 4);
    EXPECT_EQ(op, 0);
    // A reboot locks the buttons for 60 seconds, twice as long as applying an update.
    EXPECT_EQ(wnd->RestartTimer()->interval(), 60000);
    EXPECT_FALSE(wnd->RebootButton()->isEnabled());
    EXPECT_EQ(CountCommand(RM_CMD_BOX_RESTART), 2u);

    rm->Shutdown();
    wnd->OnApplyUpdate();
    EXPECT_EQ(boxes.LastText(), "网络中断!");
    wnd->OnQueryResources();
    EXPECT_EQ(boxes.LastText(), "通讯中断!");
}

TEST_F(XProjectSyncWndTest, ResourceQueryAsksTheGateway)
{
    Connect();
    wnd->OnQueryResources();
    auto frame = Next(3000, 0);
    ASSERT_TRUE(frame);
    auto msg = KMsgOf(*frame);
    ASSERT_TRUE(msg);
    // The question has the same kind, 50020, that OnVerListReply accepts for the answer.
    EXPECT_EQ(msg->Kind(), 50020);
    EXPECT_EQ(msg->m_nParam, 0);
    EXPECT_TRUE(msg->m_data.empty());
}

TEST_F(XProjectSyncWndTest, EditProjectStartsTheStudioWithOneArgument)
{
    qvsys::CScriptedMessageBoxes boxes;
    wnd->OnEditProject();
    EXPECT_EQ(boxes.LastText(), "请配置Corvlet开发系统的安装路径!\r\n 主菜单->系统->设置 ");

    const fs::path exe = App().m_strInstallPath / "CVStudio2";
    fs::create_directories(exe.parent_path());
    // A copy of the stub under the studio's name and path, so that both the start and the check
    // for a running process find it there.
    fs::copy_file(QV_STUB_PORTHUB, exe);
    wnd->OnEditProject();
    EXPECT_EQ(boxes.LastText(), "请先将设备工程同步到本地缓存中!");
    // The refusals come in a fixed order: no studio program, no cached project, an empty project
    // file. QV200 gets past them one by one as the files appear.
    const fs::path project = App().m_strWorkDir / "QV200" / "db.xml";
    WriteFile(project, "");
    auto* other = CXProjectSyncWnd::OpenFor(*App().m_pXDb->FindBox("QV200"));
    other->OnEditProject();
    EXPECT_EQ(boxes.LastText(), "工程文件损坏.Err1,请检查本机病毒防火墙及相关权限!");
    // Remembered to show that a successful start opens no box.
    const std::size_t asked = boxes.Count();

    WriteFile(project, "<db/>");
    // The stub reports its arguments to this file. Its path travels in the environment, which a
    // child process inherits at its start, so the variable must be set before OnEditProject.
    const fs::path out = tmp.path() / "args.txt";
    ::setenv("QV_STUB_PORTHUB_OUT", out.c_str(), 1);
    other->OnEditProject();
    // The argument joins path, name, description and a number with semicolons. The gateway's empty
    // description appears as a single blank between its separators.
    const std::string line = " " + project.string() + ";n2; ;0\n";
    EXPECT_TRUE(qvtest::WaitFor([&] { return ReadText(out) == line; })) << ReadText(out);
    EXPECT_EQ(boxes.Count(), asked);
    // The next call expects the refusal for a running studio, so the process must be visible
    // first.
    ASSERT_TRUE(qvtest::WaitFor([&] { return qvsys::IsProcessRunning(exe); }));
    other->OnEditProject();
    EXPECT_EQ(boxes.LastText(), "开发系统正在运行...");
    // Ends the stub, which would otherwise keep running from the temporary folder.
    EXPECT_TRUE(qvsys::TerminateProgram(exe));
    ::unsetenv("QV_STUB_PORTHUB_OUT");

    // Platform texts stay inside the one argument; an SN that is no plain name has no cache.
    CXBox odd(nullptr);
    odd.m_strSN = "../QV200";
    odd.m_strName = "a;b \"c\"";
    odd.m_strDesc = "$(rm x)";
    EXPECT_FALSE(CXProjectSyncWnd::CachedProjectPath(odd.m_strSN));
    EXPECT_EQ(CXProjectSyncWnd::EditProjectLine(odd, "/w/db.xml", 42), " /w/db.xml;a;b \"c\";$(rm x);42");
    CXProjectSyncWnd oddWnd(&odd);
    oddWnd.OnEditProject();
    EXPECT_EQ(boxes.LastText(), "请先将设备工程同步到本地缓存中!");
}

TEST_F(XProjectSyncWndTest, WindowLogAndMenus)
{
    // One window per gateway: a second command shows the same one with a fresh title.
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_EQ(QStringToGbk(wnd->windowTitle()), "设备在线维护 泵站 一号 [QV100]");
    wnd->close();
    EXPECT_FALSE(wnd->isVisible());
    box->m_strName = "新";
    // Closing only hid the window, so the same pointer comes back; the changed name shows that the
    // title is built anew on each opening.
    EXPECT_EQ(CXProjectSyncWnd::OpenFor(*box), wnd);
    EXPECT_EQ(QStringToGbk(wnd->windowTitle()), "设备在线维护 新 一号 [QV100]");
    EXPECT_EQ(QStringToGbk(wnd->PieceSizeEdit()->text()), "10240");
    EXPECT_EQ(QStringToGbk(wnd->TimeoutEdit()->text()), "30");
    EXPECT_EQ(wnd->TargetBox()->count(), 14);
    EXPECT_EQ(QStringToGbk(wnd->TargetBox()->itemText(13)), "X86-Win32");
    // An item's data is the device type, which differs from its position: position 8 stands for
    // type 11.
    EXPECT_EQ(wnd->TargetBox()->itemData(8).toInt(), 11);

    // One line more than the log holds. The oldest, L0, is dropped, which leaves 1024 rows
    // starting with L1.
    for (int i = 0; i < 1025; ++i)
        wnd->AddLogLine("L" + std::to_string(i));
    EXPECT_EQ(wnd->LogList()->topLevelItemCount(), 1024);
    EXPECT_EQ(Column(wnd->LogList(), 1).front(), "L1");
    EXPECT_EQ(QStringToGbk(wnd->LogList()->topLevelItem(0)->text(0)).size(), 23u);

    auto menu = wnd->LogListMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    // The entry names what a click would do, not the present state, so its text changes once
    // scrolling is off.
    EXPECT_EQ(QStringToGbk(menu->actions()[2]->text()), "停止滚动");
    wnd->OnCommand(CXProjectSyncWnd::ID_LOG_AUTOSCROLL);
    EXPECT_FALSE(wnd->AutoScroll());
    EXPECT_EQ(QStringToGbk(wnd->LogListMenu()->actions()[2]->text()), "自动滚动");
    wnd->OnCommand(CXProjectSyncWnd::ID_LOG_CLEAR);
    EXPECT_EQ(wnd->LogList()->topLevelItemCount(), 0);
}

TEST_F(XProjectSyncWndTest, ExportWritesAProjectFolderAndImportTakesItBack)
{
    qvsys::CScriptedMessageBoxes boxes;
    wnd->OnExportProject();
    EXPECT_EQ(boxes.LastText(), "请先将设备工程同步到本地缓存中!");
    const fs::path cached = App().m_strWorkDir / "QV100" / "db.xml";
    // The line break and the random bytes show that export copies the project byte for byte.
    const std::string project = "<db>\r\n" + Noise(3000) + "</db>";
    WriteFile(cached, project);
    const fs::path out = tmp.path() / "out";
    fs::create_directories(out);

    // Each step of the dialog: fields, then OK; the runner returns what the dialog ended with.
    struct Fill {
        // An empty guid keeps the one the dialog proposed.
        std::string name, desc, path, guid;
    };
    std::deque<Fill> fills;
    std::vector<std::string> shownGuids;
    qvui::CScopedModalRunner runner([&](QDialog& d) {
        auto& dlg = dynamic_cast<CXProjectASSaveDlg&>(d);
        shownGuids.push_back(QStringToGbk(dlg.Field(1036)->text()));
        // A refused OK leaves the dialog open, so the next fill goes into the same dialog; an
        // accepted one ends the loop and leaves later fills unused.
        while (!fills.empty() && dlg.result() != QDialog::Accepted) {
            const Fill f = fills.front();
            fills.pop_front();
            dlg.Field(1042)->setText(GbkToQString(f.name));
            dlg.Field(1034)->setText(GbkToQString(f.desc));
            dlg.Field(1028)->setText(QString::fromStdString(f.path));
            if (!f.guid.empty())
                dlg.Field(1036)->setText(GbkToQString(f.guid));
            dlg.OnOK();
        }
        return dlg.result();
    });
    // A name of blanks counts as missing, the second path does not exist, and the third is
    // accepted despite its trailing slash. All three go through one dialog, hence a single entry
    // in shownGuids.
    fills = {{"  ", "d", out.string(), ""},
             {"工程甲", "d", (tmp.path() / "nowhere").string(), ""},
             {"工程甲", "描述一", out.string() + "/", "{G1}"}};
    wnd->OnExportProject();
    ASSERT_EQ(shownGuids.size(), 1u);
    // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(shownGuids[0].size(), 38u);
    EXPECT_EQ(shownGuids[0].front(), '{');
    const auto texts = [&] {
        std::vector<std::string> t;
        for (const auto& a : boxes.Asked())
            t.push_back(a.text);
        return t;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"请先将设备工程同步到本地缓存中!", "参数:名称,描述,路径,GUID等,均需要填写!",
                                                 "您选择的导出路径不是有效的文件夹!"}));
    const auto folder = qvsys::JoinPlainGbkName(out, "工程甲");
    ASSERT_TRUE(folder);
    EXPECT_EQ(ReadText(*folder / "db.xml"), project);
    EXPECT_EQ(ReadText(*folder / "CVProject.xml"),
              "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<root>\n\t<project name=\"工程甲\" desc=\"描述一\" id=\"{G1}\" "
              "pver=\"0\" ver=\"0\" />\n</root>\n");

    // Again into the same folder: No keeps everything, Yes rewrites both files.
    WriteFile(cached, "<db>new</db>");
    boxes.Reply(qvsys::IDNO);
    boxes.Reply(qvsys::IDYES);
    // The same values twice, because answering No keeps the dialog open; the second OK asks again
    // and gets the Yes.
    fills = {{"工程甲", "描述二", out.string(), "{G2}"}, {"工程甲", "描述二", out.string(), "{G2}"}};
    wnd->OnExportProject();
    EXPECT_EQ(boxes.Asked()[3].text, "导出目标存在同名文件夹,是否导出覆盖?");
    EXPECT_EQ(ReadText(*folder / "db.xml"), "<db>new</db>");
    EXPECT_NE(ReadText(*folder / "CVProject.xml").find("desc=\"描述二\" id=\"{G2}\""), std::string::npos);

    // Import: a folder without the marker is refused; a project folder replaces the cache.
    TScriptedChooser chooser;
    const fs::path plain = tmp.path() / "plain";
    WriteFile(plain / "db.xml", "x");
    chooser.answers.push_back(plain);
    chooser.answers.push_back(tmp.path() / "none");
    chooser.answers.push_back(*folder);
    chooser.answers.push_back(std::nullopt);
    WriteFile(cached, "old");
    // Four imports follow but only three texts: the last choice is a cancel, which shows no box.
    const std::size_t before = boxes.Count();
    for (int i = 0; i < 4; ++i)
        wnd->OnImportProject();
    const auto all = texts();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{"您选择的路径不是有效的工程文件夹!", "您选择的路径不是有效的文件夹!", "导入工程完成!"}));
    EXPECT_EQ(chooser.asked[0].title, "选择路径:");
    EXPECT_EQ(ReadText(cached), "<db>new</db>");

    // A gateway that never had a cached project: its SN folder is not made.
    auto* other = CXProjectSyncWnd::OpenFor(*App().m_pXDb->FindBox("QV200"));
    chooser.answers.push_back(*folder);
    other->OnImportProject();
    EXPECT_EQ(boxes.LastText(), "导入工程文件失败!");
    EXPECT_FALSE(fs::exists(App().m_strWorkDir / "QV200"));
}

} // namespace
} // namespace fleettest
