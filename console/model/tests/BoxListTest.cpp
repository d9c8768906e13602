// The box list: its list file, the device-list reply merge and the description cache.
#include <gtest/gtest.h>

#include <vector>

#include "common/sys/MsgTarget.h"
#include "common/wire/BinArchive.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/ConsoleServices.h"
#include "console/model/ReplyBody.h"
#include "console/model/XDb.h"
#include "ModelFixture.h"

namespace qvconsole::test {
namespace {

namespace fs = std::filesystem;
using qvwire::CBinArchive;

// One gateway record for BuildReply, with defaults for what many tests do not vary. The default
// state list "0;1;16909060" gives state 1 and address 0x01020304.
struct ReplyBox {
    ReplyBox(std::string sn_, std::int32_t uid_, std::int32_t pver_, std::string state_ = "0;1;16909060",
             std::string cfg_ = {}, std::string name_ = "name")
        : sn(std::move(sn_)), uid(uid_), pver(pver_), state(std::move(state_)), cfg(std::move(cfg_)),
          name(std::move(name_))
    {
    }
    std::string sn;
    std::int32_t uid;
    std::int32_t pver;
    std::string state;
    std::string cfg;
    std::string name;
};

// Writes a device-list reply as MergeBoxList reads it: list version, gateway count, then one
// record per gateway. The archive carries no field names, so the order of the writes is the
// format.
std::string BuildReply(std::int32_t ver, const std::vector<ReplyBox>& boxes)
{
    CBinArchive ar(64 * 1024);
    ar.WriteInt32(ver);
    ar.WriteInt32(static_cast<std::int32_t>(boxes.size()));
    for (const auto& b : boxes) {
        ar.WriteString(b.sn);
        ar.WriteInt32(b.uid);
        ar.WriteInt32(b.pver);
        ar.WriteInt32(99);
        // Apart from the name these texts are the same for each gateway, and the list file test
        // expects them back word for word.
        for (const std::string& s : {b.name, std::string("desc"), std::string("bcode"),
                                     std::string("mount"), std::string("coor"),
                                     std::string("info1"), std::string("info2")})
            ar.WriteString(s);
        ar.WriteString(b.state);
        ar.WriteString(b.cfg);
    }
    return std::string(ar.Payload());
}

// Runs one reply through the merge and returns its result, 0 or -1 when refused. sns receives the
// SNs whose descriptions have to be fetched; callers clear it when they need to see one merge's
// output alone.
int Merge(CXDb& db, std::string_view bytes, std::vector<std::string>& sns)
{
    CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    return db.MergeBoxList(ar, sns);
}

// The SNs in list order, so that a comparison checks order as well as content.
std::vector<std::string> Sns(const CXDb& db)
{
    std::vector<std::string> out;
    for (const auto& b : db.Boxes())
        out.push_back(b->m_strSN);
    return out;
}

// Stores the SN rather than the box's address, because the merge that closes the views also
// removes the box.
class RecordingServices : public IConsoleServices {
public:
    void CloseBoxViews(CXBox& box) override { closed.push_back(box.m_strSN); }
    std::vector<std::string> closed;
};

// Collects the messages posted to its target id, so a test can wait for them and then check code
// and parameters.
class Recorder : public qvsys::CMsgTarget {
public:
    struct Msg {
        std::uint32_t code;
        qvsys::WPARAM w;
        qvsys::LPARAM l;
    };
    void OnMessage(std::uint32_t code, qvsys::WPARAM w, qvsys::LPARAM l) override
    {
        msgs.push_back({code, w, l});
    }
    std::vector<Msg> msgs;
};

using BoxListTest = ModelFixture;

TEST_F(BoxListTest, ListFileHasExactLayoutAndReadsBack)
{
    CXDb db;
    std::vector<std::string> sns;
    ASSERT_EQ(0, Merge(db, BuildReply(3, {{"A1", 7, 2, "0;1", "{\"rx\":{\"flg\":1},\"redesc\":\"x<y\"}", "泵站"},
                                          {"B2", 8, 0, "", "", "n"}}), sns));
    // Differs from the pver of 2, so the file shows that the two versions are written separately,
    // and the 0 after reading back shows that lver is not taken from the file.
    db.FindBox("A1")->m_nLver = 5;
    db.SaveBoxList();

    const auto text = ReadWholeFile(WorkDir() / "_boxlist.xml");
    ASSERT_TRUE(text);
    // The line ends are mixed: "\r\n" after the declaration, "\n" elsewhere. The settings JSON is
    // the element's text with '<' escaped, and B2, which has none, is written as an empty element.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?> \r\n"
        "<root ver=\"3\">\n"
        "\t<box sn=\"A1\" uid=\"7\" pver=\"2\" lver=\"5\" bcode=\"bcode\" name=\"泵站\" desc=\"desc\" "
        "mount=\"mount\" coor=\"coor\">{\"rx\":{\"flg\":1},\"redesc\":\"x&lt;y\"}</box>\n"
        "\t<box sn=\"B2\" uid=\"8\" pver=\"0\" lver=\"0\" bcode=\"bcode\" name=\"n\" desc=\"desc\" "
        "mount=\"mount\" coor=\"coor\" />\n"
        "</root>\n";
    EXPECT_EQ(expected, *text);

    CXDb back;
    ASSERT_EQ(0, back.LoadBoxList());
    EXPECT_EQ(3, back.m_nVer);
    ASSERT_EQ((std::vector<std::string>{"A1", "B2"}), Sns(back));
    const CXBox* a = back.FindBox("A1");
    EXPECT_EQ(7, a->m_nUid);
    EXPECT_EQ(2, a->m_nPver);
    EXPECT_EQ(0, a->m_nLver);   // not restored: the description is asked for again
    EXPECT_EQ("泵站", a->m_strName);
    EXPECT_EQ(1u, a->m_pCfgParam->m_dwRxFlags);
    EXPECT_EQ("x<y", a->m_pCfgParam->m_strAlias);
    // Loading fills the uid map as well as the list, so both lookups reach the same gateway.
    EXPECT_EQ(back.FindBoxByUid(8), back.FindBox("B2"));
    // B2 had no settings JSON: it gets the default form and the list is due for a rewrite.
    EXPECT_EQ("{\"rx\":{\"flg\":0},\"redesc\":\"\"}", back.FindBox("B2")->m_strCfgJson);
    EXPECT_EQ(1, back.m_bDirty);
    EXPECT_EQ(0, back.LoadBoxList());   // once per run
}

TEST_F(BoxListTest, MissingOrBrokenListFileLoadsNothing)
{
    CXDb missing;
    EXPECT_EQ(-1, missing.LoadBoxList());
    // The file ends inside a tag, so it is not well-formed and the gateway it begins must not
    // reach the list.
    ASSERT_TRUE(WriteWholeFile(WorkDir() / "_boxlist.xml", "<root ver=\"1\"><box sn=\"A\""));
    CXDb broken;
    EXPECT_EQ(-1, broken.LoadBoxList());
    EXPECT_TRUE(broken.Boxes().empty());
}

TEST_F(BoxListTest, MergeFillsTheListAndReportsStaleDescriptions)
{
    CXDb db;
    std::vector<std::string> sns;
    ASSERT_EQ(0, Merge(db, BuildReply(4, {{"ab", 1, 3}, {"AB", 2, 0, "0;5;16909060;x"}}), sns));
    EXPECT_EQ(4, db.m_nVer);
    EXPECT_EQ((std::vector<std::string>{"ab", "AB"}), Sns(db));   // SNs compare exactly
    EXPECT_EQ(std::vector<std::string>{"ab"}, sns);                // pver 0 equals lver 0
    const CXBox* ab = db.FindBox("ab");
    EXPECT_EQ(1, ab->m_bDescChanged);
    EXPECT_EQ("info2", ab->m_strInfo2);
    const CXBox* AB = db.FindBox("AB");
    // The second field of "0;5;16909060;x" is the state and the third the address; the extra
    // fourth field is ignored.
    EXPECT_EQ(5u, AB->m_dwState);
    EXPECT_EQ(0x01020304u, AB->m_dwAddress);
    EXPECT_EQ(1, db.m_bDirty);

    // Listed again: a held description of the same version is not asked for; a new uid
    // moves the uid map entry; a one-field state list changes neither word.
    db.FindBox("ab")->m_nLver = 3;
    sns.clear();
    ASSERT_EQ(0, Merge(db, BuildReply(5, {{"ab", 9, 3, "7"}, {"AB", 2, 0, "0;6"}}), sns));
    EXPECT_TRUE(sns.empty());
    EXPECT_EQ(nullptr, db.FindBoxByUid(1));
    EXPECT_EQ(db.FindBox("ab"), db.FindBoxByUid(9));
    EXPECT_EQ(1u, db.FindBox("ab")->m_dwState);
    // "0;6" has two fields, so the state becomes 6 while the address from the first merge stays.
    EXPECT_EQ(6u, db.FindBox("AB")->m_dwState);
    EXPECT_EQ(0x01020304u, db.FindBox("AB")->m_dwAddress);
}

TEST_F(BoxListTest, PackedReplyMergesLikePlain)
{
    const std::string plain = BuildReply(2, {{"S1", 1, 1, "0;1", "{\"rx\":{\"flg\":\"3\"}}"}, {"S2", 2, 1}});
    const std::string packed = PackReplyBody(plain);
    ASSERT_FALSE(packed.empty());

    // Mark 0 passes the body through as plain bytes and mark 1 unpacks it; both must lead to the
    // same list.
    for (const auto& [mark, payload] : {std::pair{0, plain}, std::pair{1, packed}}) {
        const auto body = UnpackReplyBody(mark, payload);
        ASSERT_TRUE(body) << mark;
        CXDb db;
        std::vector<std::string> sns;
        ASSERT_EQ(0, Merge(db, *body, sns));
        EXPECT_EQ((std::vector<std::string>{"S1", "S2"}), Sns(db));
        EXPECT_EQ(3u, db.FindBox("S1")->m_pCfgParam->m_dwRxFlags);
    }

    std::string damaged = packed;
    // One byte in the middle and the last byte are flipped, so unpacking has to notice the damage
    // and return nothing instead of altered data.
    damaged[damaged.size() / 2] ^= 0x55;
    damaged.back() ^= 0x55;
    EXPECT_FALSE(UnpackReplyBody(1, damaged));
    // Three bytes are too short to be a packed body.
    EXPECT_FALSE(UnpackReplyBody(1, packed.substr(0, 3)));
    // A length no stream of this size can inflate to is refused before any allocation.
    std::string liar = packed;
    liar[3] = '\x7f';
    EXPECT_FALSE(UnpackReplyBody(1, liar));
}

TEST_F(BoxListTest, CutOrLyingReplyChangesNothing)
{
    CXDb db;
    std::vector<std::string> sns;
    ASSERT_EQ(0, Merge(db, BuildReply(1, {{"A", 1, 1}, {"B", 2, 1}}), sns));
    // Cleared after the first merge, so that a refused reply which still marked the list as
    // changed would be noticed.
    db.m_bDirty = 0;

    const std::string next = BuildReply(2, {{"C", 3, 1}});
    // Covers each cut from an empty reply to one byte short. A gateway must not be added from a
    // part of the reply, even when its record is almost complete.
    for (std::size_t cut = 0; cut < next.size(); ++cut) {
        sns.clear();
        EXPECT_EQ(-1, Merge(db, next.substr(0, cut), sns)) << cut;
        EXPECT_TRUE(sns.empty());
    }
    // A count far beyond the bytes.
    std::string lying = BuildReply(2, {{"C", 3, 1}});
    // The count follows the four-byte version, so it fills bytes 4 to 7. With the low byte first,
    // the two writes turn 1 into 0x3F0000FF.
    lying[4] = '\xff';
    lying[7] = '\x3f';
    EXPECT_EQ(-1, Merge(db, lying, sns));

    EXPECT_EQ((std::vector<std::string>{"A", "B"}), Sns(db));
    // The reply for "C" omits A and B, so a merge that marked them absent before reading the whole
    // reply would leave the marks here.
    for (const auto& b : db.Boxes())
        EXPECT_EQ(0, b->m_bAbsent);
    EXPECT_EQ(1, db.m_nVer);
    EXPECT_EQ(0, db.m_bDirty);
}

TEST_F(BoxListTest, EmptyReplyRemovesEveryGatewayAndClosesItsViews)
{
    RecordingServices services;
    // Installed before the merges, since the views of a removed gateway are closed through it.
    InstallServices(&services);
    CXDb db;
    std::vector<std::string> sns;
    ASSERT_EQ(0, Merge(db, BuildReply(1, {{"A", 1, 1}, {"B", 2, 1}, {"C", 3, 1}}), sns));
    ASSERT_EQ(0, Merge(db, BuildReply(2, {{"B", 2, 1}}), sns));
    // B is listed again and stays; A and C are closed in list order.
    EXPECT_EQ((std::vector<std::string>{"A", "C"}), services.closed);
    EXPECT_EQ(std::vector<std::string>{"B"}, Sns(db));
    EXPECT_EQ(nullptr, db.FindBoxByUid(1));

    ASSERT_EQ(0, Merge(db, BuildReply(3, {}), sns));
    // services is a local object, so its pointer is withdrawn before the test ends.
    InstallServices(nullptr);
    EXPECT_TRUE(db.Boxes().empty());
    EXPECT_EQ(nullptr, db.FindBox("B"));
    // The merge has already removed the absent gateways itself, so none is left to take.
    EXPECT_EQ(0, db.RemoveOneAbsent());
    db.SaveBoxList();
    EXPECT_EQ(std::string("<?xml version=\"1.0\" encoding=\"GB2312\"?> \r\n<root ver=\"3\" />\n"),
              *ReadWholeFile(WorkDir() / "_boxlist.xml"));
}

TEST_F(BoxListTest, DescriptionIsCachedInTheGatewayFolder)
{
    CXDb db;
    std::vector<std::string> sns;
    ASSERT_EQ(0, Merge(db, BuildReply(1, {{"SN01", 41, 2}, {"测试", 42, 2}}), sns));
    // The "sn" differs from the gateway's in case alone, which the description loader accepts
    // although the list compares SNs exactly.
    const std::string desc = R"({"devices":[{"sn":"sn01","ver":2,"name":"新名"}]})";
    // The text is not JSON, yet the call still returns the gateway's uid; the return value does
    // not tell whether the description could be parsed.
    EXPECT_EQ(41, db.SetBoxDescription("SN01", 2, "old"));
    EXPECT_EQ(41, db.SetBoxDescription("SN01", 2, desc));
    EXPECT_EQ(desc, *ReadWholeFile(WorkDir() / "SN01" / "_box.xml"));   // overwritten
    EXPECT_EQ("新名", db.FindBox("SN01")->m_strName);
    EXPECT_EQ(2, db.FindBox("SN01")->m_nLver);
    EXPECT_NE(0, db.FindBox("SN01")->m_tmDesc);

    // A GBK SN names its folder in UTF-8.
    EXPECT_EQ(42, db.SetBoxDescription("测试", 3, "{}"));
    EXPECT_TRUE(FileExists(WorkDir() / fs::path(u8"测试") / "_box.xml"));
    // A gateway that is not in the list gives -1 instead of a uid.
    EXPECT_EQ(-1, db.SetBoxDescription("nope", 1, "{}"));
}

// An SN names a folder below the working folder, so one with a separator, a colon or dots alone,
// or an empty one, must not be used as a path.
TEST_F(BoxListTest, ForeignSnWritesNothing)
{
    const std::vector<std::string> foreign = {"../x", "a/b", "..", ".", "", "a\\b", "c:d"};
    std::vector<ReplyBox> boxes;
    // Uids start at 1, so "../x" gets 1 and "c:d" gets 7.
    for (std::size_t i = 0; i < foreign.size(); ++i)
        boxes.emplace_back(foreign[i], static_cast<std::int32_t>(i + 1), 1);
    CXDb db;
    std::vector<std::string> sns;
    ASSERT_EQ(0, Merge(db, BuildReply(1, boxes), sns));
    // The call still returns the uid for such an SN; only the cache file is left out.
    for (const auto& sn : foreign)
        EXPECT_EQ(db.FindBox(sn)->m_nUid, db.SetBoxDescription(sn, 1, "{}")) << sn;
    // The listing starts above the working folder, so a file that "../x" had placed beside it
    // would be seen too.
    EXPECT_TRUE(FilesBelow(m_temp.path()) == (std::vector<std::string>{"app", "work"}));
}

TEST_F(BoxListTest, StoredDescriptionNotifiesOpenWindowsById)
{
    Recorder navi;
    Recorder view;
    App().m_hNaviWnd = navi.TargetId();
    CXDb db;
    std::vector<std::string> sns;
    ASSERT_EQ(0, Merge(db, BuildReply(1, {{"A", 1, 1}, {"B", 2, 1}}), sns));
    // Only A has an open window, so the view should get one message while the navigation pane gets
    // two.
    db.FindBox("A")->m_hBoxWnd = view.TargetId();
    db.SetBoxDescription("A", 1, "{}");
    db.SetBoxDescription("B", 1, "{}");   // no window: the pane is told all the same

    // Messages may arrive after the call has returned, so the counts are waited for before the
    // entries are read.
    ASSERT_TRUE(qvtest::WaitFor([&] { return navi.msgs.size() == 2 && view.msgs.size() == 1; }));
    EXPECT_EQ(WM_BOX_WINDOW, navi.msgs[0].code);
    // The message carries the gateway's id, not its address, so the receiver looks it up and can
    // find that it is gone.
    EXPECT_EQ(db.FindBox("A"), db.FindBoxById(static_cast<std::uint64_t>(navi.msgs[0].l)));
    EXPECT_EQ(db.FindBox("B"), db.FindBoxById(static_cast<std::uint64_t>(navi.msgs[1].l)));
    EXPECT_EQ(WM_BOX_DATA, view.msgs[0].code);
}

} // namespace
} // namespace qvconsole::test
