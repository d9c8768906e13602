// The tag picker: its tree, the type filter that outlasts the dialog, the preselection of
// the last confirmed tag, and OK with found, unknown and empty paths.
#include "UDbPageFixture.h"

#include "console/devicewnd/UDbTagSelWnd.h"

#include <QTableView>
#include <QTreeWidget>

namespace udbtest {
namespace {

class TagSelWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_dwTagTypeFilter = kTagTypeFilterDefault;
        g_strLastTagPath.clear();
        LoadLibrary(udb);
    }
    void TearDown() override
    {
        g_dwTagTypeFilter = kTagTypeFilterDefault;
        g_strLastTagPath.clear();
    }
    std::vector<std::string> Listed(const CUDbTagSelWnd& w) const
    {
        std::vector<std::string> names;
        for (int r = 0; r < w.ListCount(); ++r)
            names.push_back(w.ListTag(r)->m_strName);
        return names;
    }
    CUDbGroup& D1() { return *udb.FindChild("C1")->FindChild("D1"); }
    void Select(CUDbTagSelWnd& w, CUDbGroup& g) { w.Tree()->setCurrentItem(w.FindItem(&g)); }

    CUDb udb;
    qvsys::CScriptedMessageBoxes boxes;
};

using Names = std::vector<std::string>;

TEST_F(TagSelWndTest, TreeAndDefaultFilter)
{
    CUDbTagSelWnd w("", &udb);
    ASSERT_NE(w.RootItem(), nullptr);
    EXPECT_EQ(qvtext::QStringToGbk(w.RootItem()->text(0)), "设备库");
    EXPECT_EQ(qvtext::QStringToGbk(w.RootItem()->child(0)->text(0)), "通道:C1");
    EXPECT_EQ(qvtext::QStringToGbk(w.RootItem()->child(0)->child(0)->text(0)), "设备:D1");
    EXPECT_EQ(w.SelectedRow(), -1); // the first picker of a run preselects nothing
    EXPECT_TRUE(w.IsChecked(CUDbTagSelWnd::kIdSystem));
    EXPECT_TRUE(w.IsChecked(CUDbTagSelWnd::kIdOther));
    EXPECT_TRUE(w.IsChecked(CUDbTagSelWnd::kIdAnalog));

    Select(w, udb);
    EXPECT_EQ(Listed(w), Names{"S0"}); // the root's system tag
    // Device: the object attribute first (system), then by type; the attribute tag is
    // listed once though "其他" admits it too.
    Select(w, D1());
    EXPECT_EQ(Listed(w), (Names{"T4", "T1", "T2", "T3", "T0"}));
    // The accumulator only with "其他"; type 0 always (bit 0 stays set).
    w.ClickType(CUDbTagSelWnd::kIdOther);
    EXPECT_EQ(Listed(w), (Names{"T4", "T1", "T2", "T0"}));
    w.ClickType(CUDbTagSelWnd::kIdSystem);
    EXPECT_EQ(Listed(w), (Names{"T1", "T2", "T0"}));
    w.ClickType(CUDbTagSelWnd::kIdOther);
    EXPECT_EQ(Listed(w), (Names{"T1", "T2", "T3", "T4", "T0"}));
    EXPECT_EQ(g_dwTagTypeFilter, kTagTypeFilterDefault & ~(1u << 24));
}

TEST_F(TagSelWndTest, FilterAndLastPathOutlastTheDialog)
{
    {
        CUDbTagSelWnd w("", &udb);
        Select(w, D1());
        w.ClickType(CUDbTagSelWnd::kIdAnalog);
        EXPECT_EQ(Listed(w), (Names{"T4", "T2", "T3", "T0"}));
        w.List()->selectRow(1);
        EXPECT_EQ(w.ControlText(CUDbTagSelWnd::kIdPath), "db.C1.D1.T2");
        EXPECT_EQ(w.ControlText(CUDbTagSelWnd::kIdDesc), "开关");
        EXPECT_TRUE(w.OnOK());
        EXPECT_EQ(w.m_strPath, "db.C1.D1.T2");
        EXPECT_EQ(w.m_strDesc, "开关");
    }
    EXPECT_EQ(g_strLastTagPath, "db.C1.D1.T2");
    // A later picker with no path preselects the last tag; "模拟" stays off.
    CUDbTagSelWnd w("", &udb);
    EXPECT_FALSE(w.IsChecked(CUDbTagSelWnd::kIdAnalog));
    EXPECT_EQ(w.ListedGroup(), &D1());
    ASSERT_EQ(w.SelectedRow(), 1);
    EXPECT_EQ(w.ListTag(1)->m_strName, "T2");
    EXPECT_EQ(w.ControlText(CUDbTagSelWnd::kIdPath), "db.C1.D1.T2");
}

TEST_F(TagSelWndTest, HiddenTagSelectsGroupButNoRow)
{
    g_dwTagTypeFilter &= ~(1u << 1);
    CUDbTagSelWnd w("DB.c1.d1.t1", &udb);
    EXPECT_EQ(w.ListedGroup(), &D1());
    EXPECT_EQ(w.SelectedRow(), -1);
    EXPECT_EQ(w.ControlText(CUDbTagSelWnd::kIdPath), "DB.c1.d1.t1");
    // OK looks the path up and returns the tag's own path and description.
    EXPECT_TRUE(w.OnOK());
    EXPECT_EQ(w.m_strPath, "db.C1.D1.T1");
    EXPECT_EQ(w.m_strDesc, "温度");
}

TEST_F(TagSelWndTest, OkWithUnknownOrEmptyPath)
{
    CUDbTagSelWnd w("", &udb);
    w.SetControlText(CUDbTagSelWnd::kIdPath, "   ");
    EXPECT_FALSE(w.OnOK());
    EXPECT_EQ(boxes.LastText(), "请选择变量!");
    EXPECT_EQ(boxes.Asked().back().caption, "提示");
    EXPECT_TRUE(g_strLastTagPath.empty());

    w.SetControlText(CUDbTagSelWnd::kIdPath, "  db.X.Y.Z ");
    w.SetControlText(CUDbTagSelWnd::kIdDesc, "手输");
    EXPECT_TRUE(w.OnOK());
    EXPECT_EQ(w.m_strPath, "db.X.Y.Z");
    EXPECT_EQ(w.m_strDesc, "手输");
    EXPECT_EQ(g_strLastTagPath, "db.X.Y.Z");
    EXPECT_EQ(TagTypeText(4), "累计量");
    EXPECT_EQ(TagTypeText(13), "对象属性");
    EXPECT_EQ(TagTypeText(14), "未知");
}

} // namespace
} // namespace udbtest
