// The navigation filter, the leaf text and image of a device, and the port-mapping launch.
#include <gtest/gtest.h>

#include <string>

#include "common/sys/ScriptedMessageBoxes.h"
#include "console/model/NaviFilter.h"
#include "console/model/PortHubLaunch.h"
#include "console/model/XBox.h"
#include "ModelFixture.h"

namespace qvconsole::test {
namespace {

// The defaulted constructor lets tables and calls give just the leading values, as in {"SN"}; the
// order is serial number, name, description, alias, state.
struct BoxSpec {
    BoxSpec(std::string sn_, std::string name_ = {}, std::string desc_ = {}, std::string alias_ = {},
            std::uint32_t state_ = 0)
        : sn(std::move(sn_)), name(std::move(name_)), desc(std::move(desc_)), alias(std::move(alias_)),
          state(state_)
    {
    }
    std::string sn, name, desc, alias;
    std::uint32_t state;
};

std::unique_ptr<CXBox> MakeBox(const BoxSpec& s)
{
    auto box = std::make_unique<CXBox>(nullptr);
    box->m_strSN = s.sn;
    box->m_strName = s.name;
    box->m_strDesc = s.desc;
    // The alias sits in the configuration object, which the CXBox constructor must already have
    // created for this line to work.
    box->m_pCfgParam->m_strAlias = s.alias;
    box->m_dwState = s.state;
    return box;
}

TEST(NaviLeafTextTest, Table)
{
    // A serial number with the prefix E_ and something after it shows the description and the
    // number in braces, ignoring name and alias. Others join name, description and alias with " :"
    // and skip empty parts, the number standing in for an empty name: SN2 with description C gives
    // "SN2 :C". The prefix counts at the start alone, so XE_1 goes by its name.
    struct Case {
        BoxSpec box;
        std::string text;
    } cases[] = {
        {{"E_0001", "N", "泵站", "alias"}, "泵站{SN=E_0001}"},
        {{"e_7", "N", "", ""}, "{SN=e_7}"},             // prefix in any case, name unused
        {{"E_", "Name", "", ""}, "Name"},               // two characters only: by name
        {{"SN1", "A", "", "B"}, "A :B"},
        {{"SN2", "", "C", ""}, "SN2 :C"},
        {{"SN3", "A", "D", "B"}, "A :D :B"},
        {{"SN4", "", "", ""}, "SN4"},
        {{"XE_1", "X", "", ""}, "X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NaviLeafText(*MakeBox(c.box)), c.text) << c.box.sn;
}

TEST(NaviLeafTextTest, ImageFollowsOnlineBitAndWindow)
{
    auto box = MakeBox({"S", "n", "", "", 0});
    EXPECT_EQ(NaviLeafImage(*box), kNaviImageOffline);
    // 0x3 holds the online bit 0x1 and another one; the 0x2 further down, without the online bit,
    // reads as offline.
    box->m_dwState = 0x3;   // other bits do not matter
    EXPECT_EQ(NaviLeafImage(*box), kNaviImageOnline);
    box->m_bWndOpen = 1;
    EXPECT_EQ(NaviLeafImage(*box), kNaviImageOnlineOpen);
    box->m_dwState = 0x2;
    EXPECT_EQ(NaviLeafImage(*box), kNaviImageOfflineOpen);
}

TEST(NaviFilterTest, Table)
{
    // The description "xa" and the alias "bx" join to "xabx", so a search for "ab" matches across
    // the seam although neither text contains it.
    const auto online = MakeBox({"SN-Online-1", "PumpA", "xa", "bx", 1});
    const auto offline = MakeBox({"SN-2", "Tank", "水泵站", "", 0});
    struct Case {
        const char* what;
        // Its four values are the on switch, the field (1 name, 2 description with alias, 3 serial
        // number), the text and the state (0 any, 1 online, 2 offline). With the switch off or
        // field 0, text and state are not looked at. Otherwise both must fit, and an empty text
        // fits any box.
        TNaviFilter filter;
        // Refers to one of the two boxes above, which therefore have to outlive the table.
        const CXBox& box;
        bool match;
    } cases[] = {
        {"disabled passes", {0, 1, "zzz", 1}, *offline, true},
        {"field 0 passes", {1, 0, "zzz", 1}, *offline, true},
        {"name, any case", {1, 1, "pump", 0}, *online, true},
        {"name misses", {1, 1, "tank", 0}, *online, false},
        {"description joined to alias", {1, 2, "ab", 0}, *online, true},
        {"alias alone", {1, 2, "bx", 0}, *online, true},
        {"chinese description", {1, 2, "泵站", 0}, *offline, true},
        {"SN", {1, 3, "online-1", 0}, *online, true},
        {"unknown field with text", {1, 4, "p", 0}, *online, false},
        {"empty text online only: online", {1, 1, "", 1}, *online, true},
        {"empty text online only: offline", {1, 1, "", 1}, *offline, false},
        {"empty text offline only", {1, 3, "", 2}, *offline, true},
        {"empty text other state", {1, 3, "", 7}, *offline, true},
        {"text matches, state does not", {1, 1, "pump", 2}, *online, false},
        {"text and state match", {1, 1, "tank", 2}, *offline, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filter.Match(c.box), c.match) << c.what;
}

class PortHubLaunchTest : public ModelFixture {
protected:
    void SetUp() override
    {
        // The base class goes first here and last in TearDown, so the logon values are saved and
        // restored while its folders are in place.
        ModelFixture::SetUp();
        auto& app = App();
        // The order of this list is the order of the indexes in TearDown; a value added in the
        // middle would shift the ones after it.
        m_saved = {app.m_strServer, app.m_strEnt, app.m_strUser, app.m_strPassword};
        m_savedPorts[0] = app.m_nServerPort;
        m_savedPorts[1] = app.m_nServerPort1;
    }
    void TearDown() override
    {
        auto& app = App();
        app.m_strServer = m_saved[0];
        app.m_strEnt = m_saved[1];
        app.m_strUser = m_saved[2];
        app.m_strPassword = m_saved[3];
        app.m_nServerPort = m_savedPorts[0];
        app.m_nServerPort1 = m_savedPorts[1];
        ModelFixture::TearDown();
    }

protected:
    // The console's logon values that a launch line carries.
    static auto& LogOnAs(const char* password)
    {
        auto& app = App();
        app.m_strServer = "host";
        app.m_nServerPort = 6181;
        app.m_nServerPort1 = 6180;
        app.m_strEnt = "ent";
        app.m_strUser = "user";
        app.m_strPassword = password;
        // Returned so that a test can change a single value afterwards.
        return app;
    }

private:
    std::vector<std::string> m_saved;
    std::int32_t m_savedPorts[2] = {0, 0};
};

TEST_F(PortHubLaunchTest, LineHasLeadingBlankAndNineFields)
{
    auto& app = LogOnAs("pwd");
    EXPECT_EQ(PortHubLaunchLine(*MakeBox({"SN"})), " 1;host;6181;6180;ent;user;pwd;0;SN");

    // The line is built from the current state on each call, so the changed port and user show up
    // in the next one.
    app.m_nServerPort = 7000;
    app.m_strUser = "用户 a";
    EXPECT_EQ(PortHubLaunchLine(*MakeBox({"E_9"})), " 1;host;7000;6180;ent;用户 a;pwd;0;E_9");
}

// Our own program gets the line with an empty password field, the password beside it in its
// environment; the later program, which knows nothing of that, the whole line.
TEST_F(PortHubLaunchTest, PasswordGoesBesideTheLineOnlyForOurOwnProgram)
{
    // The password contains both the field separator and a blank, which shows that it reaches the
    // environment entry unchanged.
    LogOnAs("p;w d");
    const auto box = MakeBox({"SN"});
    const TPortHubStart own = PortHubStartOf(kPortHubExe, *box);
    // The seventh field is empty but its separators stay, so 0 and the serial number keep their
    // places. The whole line is one argument, blanks included.
    EXPECT_EQ(own.args, std::vector<std::string>{" 1;host;6181;6180;ent;user;;0;SN"});
    EXPECT_EQ(own.env, std::vector<std::string>{"QV_PORTHUB_PASSWORD=p;w d"});
    const TPortHubStart v3 = PortHubStartOf(kPortHubV3Exe, *box);
    EXPECT_EQ(v3.args, std::vector<std::string>{" 1;host;6181;6180;ent;user;p;w d;0;SN"});
    EXPECT_TRUE(v3.env.empty());
}

TEST_F(PortHubLaunchTest, ProgramFilesAreInTheProgramFolder)
{
    EXPECT_EQ(PortHubProgramPath(kPortHubExe), AppDir() / "QVPortHub");
    EXPECT_EQ(PortHubProgramPath(kPortHubV3Exe), AppDir() / "QVPortHubV3");
}

TEST_F(PortHubLaunchTest, MissingProgramIsSilent)
{
    // Must exist before the start is tried, so that a message box raised by it would be counted.
    // The temporary program folder holds no such program, so the failure shows in the return value
    // alone.
    qvsys::CScriptedMessageBoxes boxes;
    EXPECT_EQ(StartPortHub(kPortHubExe, *MakeBox({"SN"})),
              EPortHubStart::kStartFailed);
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace
} // namespace qvconsole::test
