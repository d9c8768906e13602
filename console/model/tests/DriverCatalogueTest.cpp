/*
 * Checks how the two driver libraries turn a folder tree, with one XML description per subfolder,
 * into a sorted driver list and into groups by category. The tests write their files below the
 * fixture's temporary program folder, then call Load on a fresh library and look at its drivers,
 * groups and loaded flag. For IO drivers a separate category file can set the order of the groups.
 * The files must be in place before Load first finds the folder, because a library marked as
 * loaded does not scan again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/model/ConsoleHelpers.h"
#include "console/model/DSDriverLib.h"
#include "console/model/IoDriverLib.h"
#include "console/model/tests/ModelFixture.h"

namespace fs = std::filesystem;
using namespace qvconsole;

namespace {

// The paths are built from the libraries' own folder and file name constants, so the files written
// here stay where Load looks for them if a constant changes.
class DriverCatalogueTest : public test::ModelFixture {
protected:
    fs::path IoDir() const { return AppDir() / TIoDriverLib::kFolderName; }
    fs::path DsDir() const { return AppDir() / TDSDriverLib::kFolderName; }

    // A failed ASSERT leaves just this function, not the calling test, which then runs on without
    // the file.
    static void Put(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(WriteWholeFile(file, text));
    }
    // The folder name is what the loaded driver carries as m_strName; the body supplies the root
    // element with the other values.
    void PutIo(const std::string& folder, const std::string& body)
    {
        Put(IoDir() / folder / TIoDriverLib::kDriverFileName,
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n" + body);
    }
    void PutDs(const std::string& folder, const std::string& body)
    {
        Put(DsDir() / folder / TDSDriverLib::kDriverFileName,
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n" + body);
    }
};

// Works for both libraries' groups, which hold plain pointers to drivers. The order is kept as
// stored, so comparing the result also checks the sorting.
template <class Group>
std::vector<std::string> Names(const Group& g)
{
    std::vector<std::string> out;
    for (const auto* d : g.m_lstDrivers)
        out.push_back(d->m_strName);
    return out;
}

template <class Lib>
std::vector<std::string> GroupNames(const Lib& lib)
{
    std::vector<std::string> out;
    for (const auto& g : lib.m_pGroups)
        out.push_back(g->m_strName);
    return out;
}

TEST_F(DriverCatalogueTest, ReadsIoDriversGroupedInCatesOrder)
{
    PutIo("Modbus", "<iodriver sknd=\"12\" ver=\"1.2.0.3\" desc=\"莫迪康\" cate=\"PLC\" fact=\"施耐德\" "
                    "ps=\"串口\">参数&amp;说明</iodriver>");
    // The root element may be called root as well as iodriver, and a sknd that is not a number
    // reads as 0.
    PutIo("dlt645", "<root sknd=\"x\" desc=\"电表\" cate=\"meter\"/>");
    PutIo("S7", "<iodriver desc=\"西门子\" cate=\"plc\"><![CDATA[a<b]]></iodriver>");
    PutIo("Nested", "<iodriver desc=\"n\" cate=\"其他\"><x/>text</iodriver>");
    // "Plc" and "PLC" differ in case alone, so the second entry adds no group, and an element that
    // is not a cate is passed over.
    Put(IoDir() / TIoDriverLib::kCatesFileName,
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<root><cate name=\"空类\"/><cate name=\"Plc\"/>"
        "<cate name=\"PLC\"/><other name=\"x\"/></root>");

    TIoDriverLib lib;
    EXPECT_EQ(lib.Load(IoDriverFolder()), 0);
    EXPECT_TRUE(lib.m_bLoaded);

    // Folder order, with case ignored; texts and numbers as written.
    ASSERT_EQ(lib.m_pDrivers.size(), 4u);
    // A plain byte comparison would put "dlt645" last, since lower-case letters sort after
    // upper-case ones.
    EXPECT_EQ(lib.m_pDrivers[0]->m_strName, "dlt645");
    EXPECT_EQ(lib.m_pDrivers[1]->m_strName, "Modbus");
    const CIoDriver& modbus = *lib.m_pDrivers[1];
    EXPECT_EQ(modbus.m_nSknd, 12);
    EXPECT_EQ(modbus.m_strVer, "1.2.0.3");
    EXPECT_EQ(modbus.m_strDesc, "莫迪康");
    EXPECT_EQ(modbus.m_strCate, "PLC");
    EXPECT_EQ(modbus.m_strFact, "施耐德");
    EXPECT_EQ(modbus.m_strPs, "串口");
    EXPECT_EQ(modbus.m_strData, "参数&说明");
    const CIoDriver& dlt = *lib.m_pDrivers[0];
    EXPECT_EQ(dlt.m_nSknd, 0);
    EXPECT_EQ(dlt.m_strFact, "");
    EXPECT_EQ(lib.m_pDrivers[2]->m_strData, "");     // an element with children has no data
    EXPECT_EQ(lib.m_pDrivers[3]->m_strData, "a<b");

    // Cates.xml first (its form of the name, an empty category kept), then new ones.
    EXPECT_EQ(GroupNames(lib), (std::vector<std::string>{"空类", "Plc", "meter", "其他"}));
    EXPECT_TRUE(lib.m_pGroups[0]->m_lstDrivers.empty());
    // "PLC" from Modbus and "plc" from S7 both land in the group that the category file spells
    // "Plc".
    EXPECT_EQ(Names(*lib.m_pGroups[1]), (std::vector<std::string>{"Modbus", "S7"}));
    EXPECT_EQ(lib.FindGroup("METER"), lib.m_pGroups[2].get());
}

TEST_F(DriverCatalogueTest, SkipsBrokenAndMissingDescriptionsAndDottedFolders)
{
    // One good driver among entries that must be skipped without failing the load: an unclosed
    // element, a wrong root name, a folder with a dot in its name although its XML is valid, a
    // folder without a description, and a plain file.
    PutIo("Good", "<iodriver desc=\"好\" cate=\"a\"/>");
    PutIo("Broken", "<iodriver desc=\"x\" cate=\"a\">");
    PutIo("Other", "<driver desc=\"x\" cate=\"a\"/>");
    PutIo("Dotted.v2", "<iodriver desc=\"x\" cate=\"a\"/>");
    fs::create_directories(IoDir() / "Empty");
    Put(IoDir() / "NotAFolder", "<iodriver/>");
    Put(IoDir() / TIoDriverLib::kCatesFileName, "<root><cate name=\"z\"");   // broken: order lost

    TIoDriverLib lib;
    EXPECT_EQ(lib.Load(IoDriverFolder()), 0);
    ASSERT_EQ(lib.m_pDrivers.size(), 1u);
    EXPECT_EQ(lib.m_pDrivers[0]->m_strName, "Good");
    EXPECT_EQ(GroupNames(lib), (std::vector<std::string>{"a"}));
}

TEST_F(DriverCatalogueTest, LoadResultsAndRetries)
{
    TIoDriverLib io;
    EXPECT_EQ(io.Load({}), TIoDriverLib::kEmptyFolderText);
    EXPECT_EQ(io.Load(IoDriverFolder()), -1);     // missing folder: tried again next time
    EXPECT_FALSE(io.m_bLoaded);

    fs::create_directories(IoDir());
    EXPECT_EQ(io.Load(IoDriverFolder()), -1);     // found, but no driver: not retried
    EXPECT_TRUE(io.m_bLoaded);
    PutIo("Late", "<iodriver cate=\"a\"/>");
    // The flag set by the previous call makes this one return 0 without scanning, so the driver
    // added in between stays unseen.
    EXPECT_EQ(io.Load(IoDriverFolder()), 0);
    EXPECT_TRUE(io.m_pDrivers.empty());

    TDSDriverLib ds;
    EXPECT_EQ(ds.Load({}), -1);
    EXPECT_EQ(ds.Load(DSDriverFolder()), -1);
    // The missing folder left the flag clear, which is why the next call scans and finds the new
    // driver.
    EXPECT_FALSE(ds.m_bLoaded);
    PutDs("Mqtt", "<driver desc=\"d\" cate=\"c\" fact=\"f\"/>");
    EXPECT_EQ(ds.Load(DSDriverFolder()), 0);
    EXPECT_TRUE(ds.m_bLoaded);
}

TEST_F(DriverCatalogueTest, ReadsDsDriversCaseIgnoredGroups)
{
    PutDs("Mqtt", "<driver desc=\"消息\" cate=\"云平台\" fact=\"通用\"/>");
    PutDs("iec104", "<driver desc=\"104\" cate=\"Telecontrol\" fact=\"IEC\"/>");
    PutDs("Iec101", "<driver desc=\"101\" cate=\"TELECONTROL\"/>");
    // The root name iodriver is not accepted in this library, so three of the four folders load.
    PutDs("Wrong", "<iodriver desc=\"x\" cate=\"x\"/>");

    TDSDriverLib lib;
    EXPECT_EQ(lib.Load(DSDriverFolder()), 0);
    ASSERT_EQ(lib.m_pDrivers.size(), 3u);
    EXPECT_EQ(lib.m_pDrivers[2]->m_strName, "Mqtt");
    EXPECT_EQ(lib.m_pDrivers[2]->m_strDesc, "消息");
    EXPECT_EQ(lib.m_pDrivers[2]->m_strFact, "通用");
    // The group keeps the first driver's form of the name.
    EXPECT_EQ(GroupNames(lib), (std::vector<std::string>{"TELECONTROL", "云平台"}));
    // Sorting with case ignored puts Iec101 before iec104, and so its spelling TELECONTROL names
    // the group that both share.
    EXPECT_EQ(Names(*lib.m_pGroups[0]), (std::vector<std::string>{"Iec101", "iec104"}));
}

TEST_F(DriverCatalogueTest, CopyChoiceLeavesTheIoVersion)
{
    CIoDriver from;
    from.m_nSknd = 3;
    from.m_strName = "A";
    // Set to a value unlike the target's, so that copying the version along with the other fields
    // would show.
    from.m_strVer = "9.9.9.9";
    from.m_strData = "d";
    CIoDriver to;
    to.m_strVer = "keep";
    TIoDriverLib::CopyChoice(from, to);
    EXPECT_EQ(to.m_nSknd, 3);
    EXPECT_EQ(to.m_strName, "A");
    EXPECT_EQ(to.m_strData, "d");
    EXPECT_EQ(to.m_strVer, "keep");
}

TEST_F(DriverCatalogueTest, NeverChangesTheCurrentFolder)
{
    PutIo("A", "<iodriver cate=\"a\"/>");
    PutDs("B", "<driver cate=\"b\"/>");
    // The current folder belongs to the whole process: a Load that switched it while walking the
    // tree would redirect relative paths used elsewhere.
    const fs::path before = fs::current_path();
    TIoDriverLib io;
    TDSDriverLib ds;
    EXPECT_EQ(io.Load(IoDriverFolder()), 0);
    EXPECT_EQ(ds.Load(DSDriverFolder()), 0);
    EXPECT_EQ(fs::current_path(), before);
}

} // namespace
