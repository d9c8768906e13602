/*
 * Exercises the two driver picker dialogs against a small catalogue written to a temporary folder.
 * The fixture points the application's global directory at that folder, so a fresh library object
 * loads its drivers from there when a picker is constructed with it. The tests then move the
 * current item in the tree, accept the dialog and check the caller's record, the OK button and any
 * message box. A test that alters the folders uses a new library object afterwards.
 */
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/DSDriverLib.h"
#include "console/model/IoDriverLib.h"
#include "console/model/VQAppState.h"
#include "console/fleet/DSDriverSelWnd.h"
#include "console/fleet/IoDriverSelWnd.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace qvconsole;

namespace {

class DriverSelWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before SetAppDir replaces it; the directory is global, so TearDown has to put it
        // back for other tests.
        m_savedAppDir = App().m_strAppDir;
        App().SetAppDir(m_temp.path());
        PutIo("Modbus", "<iodriver sknd=\"7\" ver=\"1.0.0.1\" desc=\"莫迪康\" cate=\"PLC\" fact=\"施耐德\" ps=\"p\">d</iodriver>");
        PutIo("S7", "<iodriver desc=\"西门子\" cate=\"plc\" fact=\"西门子公司\"/>");
        // The built-in protocol's folder name, and below it a longer lower-case one that resembles
        // it.
        PutIo("IEC61850", "<iodriver desc=\"61850\" cate=\"电力\"/>");
        PutIo("iec61850x", "<iodriver desc=\"x\" cate=\"电力\"/>");
        Put(m_temp.path() / "IoDrivers" / "Cates.xml", "<root><cate name=\"空类\"/><cate name=\"PLC\"/></root>");
        Put(m_temp.path() / "DsDrivers" / "Mqtt" / "DsDriver.xml",
            "<driver desc=\"消息\" cate=\"云\" fact=\"通用MQTT\"/>");
    }
    void TearDown() override { App().SetAppDir(m_savedAppDir); }

    static void Put(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(WriteWholeFile(file, text));
    }
    // The declaration names GBK, the encoding in which Text() returns item texts for comparison.
    void PutIo(const std::string& folder, const std::string& body)
    {
        Put(m_temp.path() / "IoDrivers" / folder / "IoDriver.xml",
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n" + body);
    }

    qvtest::TempDir m_temp;
    fs::path m_savedAppDir;
};

std::string Text(const QModelIndex& index)
{
    return qvtext::QStringToGbk(index.data().toString());
}

// The tree item whose text is text (groups and their drivers).
QModelIndex Find(const CDriverSelDlg& dlg, const std::string& text)
{
    const QAbstractItemModel* m = dlg.Tree()->model();
    // The tree has two levels, so one loop for each is enough. Whole texts are compared, a group
    // before its own drivers, and the first match wins: "61850" finds a driver by its description,
    // "PLC" the group.
    for (int g = 0; g < m->rowCount(); ++g) {
        const QModelIndex group = m->index(g, 0);
        if (Text(group) == text)
            return group;
        for (int d = 0; d < m->rowCount(group); ++d)
            if (Text(m->index(d, 0, group)) == text)
                return m->index(d, 0, group);
    }
    return {};
}

bool OkEnabled(const CDriverSelDlg& dlg)
{
    return dlg.Control(CDriverSelDlg::kIdOk)->isEnabled();
}

TEST_F(DriverSelWndTest, IoPickerChoosesADriverAndOkReturnsIt)
{
    TIoDriverLib lib;                       // not loaded: the picker loads it
    CIoDriver out;
    out.m_strVer = "mine";
    CIoDriverSelWnd dlg(&out, nullptr, &lib);
    EXPECT_TRUE(lib.m_bLoaded);

    // Groups in catalogue order, driver items show the description.
    const QAbstractItemModel* m = dlg.Tree()->model();
    // The category file supplies two groups, one of them without drivers; the third, 电力, comes
    // only from the drivers that name it.
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(Text(m->index(0, 0)), "空类");
    EXPECT_EQ(m->rowCount(m->index(0, 0)), 0);
    EXPECT_EQ(Text(m->index(1, 0)), "PLC");
    // Modbus says "PLC" and S7 says "plc": category names that differ only in case share a group.
    EXPECT_EQ(m->rowCount(m->index(1, 0)), 2);
    EXPECT_FALSE(OkEnabled(dlg));

    int result = -1;
    // exec() blocks, so the choice is queued beforehand and runs inside the dialog's event loop,
    // where the click on OK ends it.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.Tree()->setCurrentIndex(Find(dlg, "莫迪康"));
        EXPECT_TRUE(OkEnabled(dlg));
        EXPECT_EQ(dlg.ControlText(CDriverSelDlg::kIdDesc), "莫迪康");
        EXPECT_EQ(dlg.ControlText(CDriverSelDlg::kIdCate), "PLC");
        EXPECT_EQ(dlg.ControlText(CDriverSelDlg::kIdProto), "Modbus/Modbus");
        static_cast<QPushButton*>(dlg.Control(CDriverSelDlg::kIdOk))->click();
    });
    result = dlg.exec();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(out.m_strName, "Modbus");
    EXPECT_EQ(out.m_nSknd, 7);
    EXPECT_EQ(out.m_strFact, "施耐德");
    EXPECT_EQ(out.m_strData, "d");
    EXPECT_EQ(out.m_strVer, "mine");       // the version is not copied
}

TEST_F(DriverSelWndTest, PreselectsCaseIgnoredAndGroupItemsDisableOk)
{
    TIoDriverLib lib;
    CIoDriver out;
    // The folder is "Modbus"; the lower-case spelling has to find it all the same.
    out.m_strName = "modbus";
    CIoDriverSelWnd dlg(&out, nullptr, &lib);
    EXPECT_EQ(Text(dlg.Tree()->currentIndex()), "莫迪康");
    EXPECT_TRUE(OkEnabled(dlg));

    dlg.Tree()->setCurrentIndex(Find(dlg, "PLC"));
    EXPECT_FALSE(OkEnabled(dlg));
    EXPECT_EQ(dlg.ChosenIndex(), -1);

    qvsys::CScriptedMessageBoxes boxes;
    // Gives the result a known value, so that finding Rejected after accept() shows that the
    // dialog refused to close.
    dlg.setResult(QDialog::Rejected);
    dlg.accept();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "IoDriver not selected!");
    EXPECT_EQ(boxes.Asked()[0].caption, "Tips");
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // A refused OK leaves the caller's record untouched.
    EXPECT_EQ(out.m_strDesc, "");

    CIoDriver gone;
    // A name missing from the catalogue selects nothing, and OK stays disabled.
    gone.m_strName = "NoSuchDriver";
    CIoDriverSelWnd other(&gone, nullptr, &lib);
    EXPECT_FALSE(other.Tree()->currentIndex().isValid());
    EXPECT_FALSE(OkEnabled(other));
}

// The item is found by its description, which stays "61850" throughout; only the folder name, and
// with it the driver's name, changes between the two halves.
TEST_F(DriverSelWndTest, BuiltInProtocolIsRefusedOnlyInItsExactSpelling)
{
    TIoDriverLib lib;
    CIoDriver out;
    qvsys::CScriptedMessageBoxes boxes;
    {
        CIoDriverSelWnd dlg(&out, nullptr, &lib);
        dlg.Tree()->setCurrentIndex(Find(dlg, "61850"));
        dlg.setResult(QDialog::Rejected);
        dlg.accept();
        EXPECT_EQ(boxes.LastText(), "此协议为内置协议,请在内置采集通道下定义设备!");
        EXPECT_EQ(boxes.Asked().back().caption, "提示");
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(out.m_strName, "");
    }
    // A lower-case folder of that name is an ordinary driver.
    fs::rename(m_temp.path() / "IoDrivers" / "IEC61850", m_temp.path() / "IoDrivers" / "iec61850");
    // The first library has already loaded the old folder name, so a new one is needed to read the
    // renamed folder.
    TIoDriverLib lower;
    CIoDriverSelWnd dlg(&out, nullptr, &lower);
    dlg.Tree()->setCurrentIndex(Find(dlg, "61850"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(out.m_strName, "iec61850");
    // Still the one box from the first half: the second accept() asked nothing.
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(DriverSelWndTest, DsPickerShowsMakersAndCopiesAllTexts)
{
    TDSDriverLib lib;
    CDSDriver out;
    CDSDriverSelWnd dlg(&out, nullptr, &lib);
    const QModelIndex group = dlg.Tree()->model()->index(0, 0);
    EXPECT_EQ(Text(group), "云");
    EXPECT_TRUE(group.data(Qt::FontRole).value<QFont>().bold());
    // This picker labels its items with the maker; the description, "消息", is only seen in the
    // record afterwards.
    const QModelIndex item = Find(dlg, "通用MQTT");
    ASSERT_TRUE(item.isValid());

    // A right click selects the item under the mouse.
    dlg.show();
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.isVisible(); }));
    // An item inside a collapsed group has an empty rectangle, so the groups are expanded before
    // visualRect supplies the click position.
    dlg.Tree()->expandAll();
    dlg.OnRightClick(dlg.Tree()->visualRect(item).center());
    EXPECT_TRUE(OkEnabled(dlg));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(out.m_strName, "Mqtt");
    EXPECT_EQ(out.m_strDesc, "消息");
    EXPECT_EQ(out.m_strCate, "云");
    EXPECT_EQ(out.m_strFact, "通用MQTT");
}

// With a null record there is nothing to fill in, so accept() closes the picker even though no
// driver is chosen.
TEST_F(DriverSelWndTest, WithoutRecordOkJustClosesAndEmptyCatalogueShowsNothing)
{
    TDSDriverLib lib;
    CDSDriverSelWnd browse(nullptr, nullptr, &lib);
    browse.accept();
    EXPECT_EQ(browse.result(), QDialog::Accepted);

    fs::remove_all(m_temp.path() / "DsDrivers");
    // A new library, because the first one was already used with the folder that has just been
    // removed.
    TDSDriverLib none;
    CDSDriver out;
    CDSDriverSelWnd empty(&out, nullptr, &none);
    EXPECT_FALSE(none.m_bLoaded);            // a missing folder is tried again next time
    EXPECT_EQ(empty.Tree()->model()->rowCount(), 0);
    EXPECT_FALSE(OkEnabled(empty));
}

} // namespace
