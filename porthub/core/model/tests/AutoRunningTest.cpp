/*
 * Checks the two ways CAutoRunning gets its start settings: a semicolon-separated launch line, and
 * an autorun XML document given as text or read from a folder. The launch-line tests compare the
 * fields after ReadLaunchLine for accepted and refused lines. The XML tests put a password sealed
 * by EncodePassword into a document, pass it to Load and expect m_bEnabled to be 1 when the
 * password opens and 0 when it does not. The last test builds the sealed form by hand, so a change
 * made alike to sealing and opening would still show.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/wire/Crypto.h"
#include "porthub/core/model/AutoRunning.h"
#include "tests/support/TestSupport.h"

using namespace qvporthub;

TEST(LaunchLine, Table)
{
    struct Case {
        const char* line;
        bool taken;
        int platVer;
        const char* server;
        int port;
        const char* user;
        int kind;
        const char* sn;
    };
    // Fields are split at semicolons up to the ninth, which takes the rest of the line, so the
    // second row's SN keeps its own semicolons. Eight fields, or a first field other than 1 or 2,
    // are refused, and the object then shows its unfilled values, such as kind -1. In an accepted
    // line empty number fields read as 0, as the last row shows.
    const Case cases[] = {
        {" 1;host;6181;6180;ent;user;pwd;0;SN1", true, 1, "host", 6181, "user", 0, "SN1"},
        {"2;h2;7000;0;e;u;p;7;SN;extra;more", true, 2, "h2", 7000, "u", 7, "SN;extra;more"},
        {"1;host;6181;6180;ent;user;pwd;0", false, 0, "", 6181, "", -1, ""},      // 8 fields
        {"3;host;6181;6180;ent;user;pwd;0;SN1", false, 0, "", 6181, "", -1, ""},  // generation 3
        {"x;host;6181;6180;ent;user;pwd;0;SN1", false, 0, "", 6181, "", -1, ""},
        {"1;;;;;;;;", true, 1, "", 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        // A fresh object for each row, so values from an accepted line cannot show up in the check
        // of a refused one.
        CAutoRunning ar;
        EXPECT_EQ(c.taken, ar.ReadLaunchLine(c.line)) << c.line;
        EXPECT_EQ(c.platVer, ar.m_nPlatVer) << c.line;
        EXPECT_EQ(c.server, ar.m_strServer) << c.line;
        EXPECT_EQ(c.port, ar.m_nPort) << c.line;
        EXPECT_EQ(c.user, ar.m_strUser) << c.line;
        EXPECT_EQ(c.kind, ar.m_nPortKind) << c.line;
        EXPECT_EQ(c.sn, ar.m_strBoxSn) << c.line;
        EXPECT_EQ(0, ar.m_bEnabled) << c.line;   // a launch line never enables
    }
    CAutoRunning ar;
    ASSERT_TRUE(ar.ReadLaunchLine(" 1;host;6181;6180;ent;user;pwd;0;SN1"));
    EXPECT_EQ("ent", ar.m_strEnt);
    EXPECT_EQ("pwd", ar.m_strPassword);
}

// The console leaves the password field empty and hands the password over beside the line; a
// password in the line itself (a user's script) is the one that counts.
TEST(LaunchLine, EmptyPasswordFieldTakesTheHandedPassword)
{
    CAutoRunning handed;
    ASSERT_TRUE(handed.ReadLaunchLine("1;host;6181;6180;ent;user;;0;SN1", "secret"));
    EXPECT_EQ("secret", handed.m_strPassword);
    EXPECT_EQ("SN1", handed.m_strBoxSn);
    CAutoRunning inLine;
    ASSERT_TRUE(inLine.ReadLaunchLine("1;host;6181;6180;ent;user;pwd;0;SN1", "secret"));
    EXPECT_EQ("pwd", inLine.m_strPassword);
}

namespace {

// Wraps zcfgText as the text of the zcfg element, where Load looks for the sealed password. The
// fixed attributes differ from the values of a fresh object, so a test can tell that they were
// read.
std::string AutorunXml(const std::string& zcfgText, const char* tail = "<ppv dylink=\"0\" local_ipaddr=\"10.1.1.5\" autostart=\"1\"/>")
{
    return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n"
           "<root platver=\"2\" daemon_port=\"9100\" quit_string=\"quit\">"
           "<zcfg addr=\"plat.example\" port=\"6190\" eid=\"企业\" user=\"u1\" portkind=\"7\" boxsn=\"SN7\">" +
           zcfgText + "</zcfg>" + tail + "</root>";
}

} // namespace

TEST(AutorunFile, SealedPasswordEnables)
{
    CAutoRunning ar;
    // The space before the sealed text and the line break after it must not stop it from opening.
    ASSERT_EQ(0, ar.Load(AutorunXml(" " + CAutoRunning::EncodePassword("密码1") + "\r\n"), {}));
    EXPECT_EQ(1, ar.m_bEnabled);
    EXPECT_EQ(2, ar.m_nPlatVer);
    EXPECT_EQ(9100, ar.m_nDaemonPort);
    EXPECT_EQ("quit", ar.m_strQuitString);
    EXPECT_EQ("plat.example", ar.m_strServer);
    EXPECT_EQ(6190, ar.m_nPort);
    EXPECT_EQ("企业", ar.m_strEnt);
    EXPECT_EQ("u1", ar.m_strUser);
    EXPECT_EQ("密码1", ar.m_strPassword);
    EXPECT_EQ(7, ar.m_nPortKind);
    EXPECT_EQ("SN7", ar.m_strBoxSn);
    EXPECT_EQ(0, ar.m_nDyLink);
    EXPECT_EQ("10.1.1.5", ar.m_strLocalIpAddr);
    EXPECT_EQ(1, ar.m_nAutoStart);
}

TEST(AutorunFile, WrongPasswordGivesAnInteractiveStart)
{
    // Sealing "pw" gives 64 bytes, or 128 hex digits. Cutting two digits leaves 63 bytes, which is
    // no multiple of the 16-byte cipher block.
    const std::string sealed = CAutoRunning::EncodePassword("pw", "another.key.16by");
    const std::string cases[] = {
        sealed,                                   // other key
        sealed.substr(0, sealed.size() - 2),      // not whole blocks
        "",                                       // nothing
        std::string(sealed.size(), 'Z'),          // not hex
    };
    for (const std::string& text : cases) {
        CAutoRunning ar;
        // A value set beforehand shows that a failed opening leaves the password alone instead of
        // clearing it.
        ar.m_strPassword = "before";
        ASSERT_EQ(0, ar.Load(AutorunXml(text), {})) << text;
        // Load still returns 0 here, so a caller has to look at m_bEnabled to learn whether the
        // password opened. The document says platver 2, yet m_nPlatVer must be 0.
        EXPECT_EQ(0, ar.m_bEnabled) << text;
        EXPECT_EQ(0, ar.m_nPlatVer) << text;
        EXPECT_EQ("before", ar.m_strPassword) << text;
        EXPECT_EQ("u1", ar.m_strUser) << text;   // the other values stay read
    }
}

TEST(AutorunFile, KeyIsASetting)
{
    CAutoRunning ar;
    // The key has to be set before Load, which opens the password while reading.
    ar.m_strAutorunKey = "another.key.16by";
    ASSERT_EQ(0, ar.Load(AutorunXml(CAutoRunning::EncodePassword("pw", "another.key.16by")), {}));
    EXPECT_EQ(1, ar.m_bEnabled);
    EXPECT_EQ("pw", ar.m_strPassword);
}

TEST(AutorunFile, WholePaddingBlockIsAccepted)
{
    // 10 + 54 = 64 bytes: a whole block of sixteen 16s follows.
    const std::string password = "0123456789";
    const std::string sealed = CAutoRunning::EncodePassword(password);
    // 64 bytes of text and marker plus 16 of padding make 80, each written as two hex digits.
    ASSERT_EQ(2u * 80u, sealed.size());
    CAutoRunning ar;
    ASSERT_EQ(0, ar.Load(AutorunXml(sealed), {}));
    EXPECT_EQ(1, ar.m_bEnabled);
    EXPECT_EQ(password, ar.m_strPassword);
}

TEST(AutorunFile, KindElementsOnlyAfterZcfg)
{
    const std::string sealed = CAutoRunning::EncodePassword("pw");
    // The serial element stands before zcfg here and must be ignored, so port 0 and baud 9600
    // remain.
    const std::string before =
        "<root platver=\"1\"><serial port=\"3\" band=\"115200\"/>"
        "<zcfg portkind=\"0\">" + sealed + "</zcfg></root>";
    CAutoRunning ar;
    ASSERT_EQ(0, ar.Load(before, {}));
    EXPECT_EQ(1, ar.m_bEnabled);
    EXPECT_EQ(0, ar.m_params.m_nPort);
    EXPECT_EQ(9600, ar.m_params.m_nBaud);

    // The same element after zcfg is read. The speed on the line arrives in the attribute named
    // band, while the attribute named speed fills m_nSpeed.
    const std::string after =
        "<root platver=\"1\"><zcfg portkind=\"0\">" + sealed +
        "</zcfg><serial port=\"3\" band=\"115200\" databit=\"7\" stopbit=\"2\" parity=\"1\" speed=\"50\"/></root>";
    CAutoRunning ar2;
    ASSERT_EQ(0, ar2.Load(after, {}));
    EXPECT_EQ(3, ar2.m_params.m_nPort);
    EXPECT_EQ(115200, ar2.m_params.m_nBaud);
    EXPECT_EQ(7, ar2.m_params.m_nDataBits);
    EXPECT_EQ(2, ar2.m_params.m_nStopBits);
    EXPECT_EQ(1, ar2.m_params.m_nParity);
    EXPECT_EQ(50, ar2.m_params.m_nSpeed);

    // The listening side goes to the object's own fields; the attributes with the u_ prefix go to
    // m_params.
    const std::string tcp =
        "<root platver=\"1\"><zcfg portkind=\"1\">" + sealed +
        "</zcfg><tcpclient listenport=\"7001\" bindip=\"127.0.0.1\" u_tarip=\"10.0.0.9\" u_tarport=\"502\" "
        "u_bindip=\"10.0.0.1\" u_bindport=\"9\"/></root>";
    CAutoRunning ar3;
    ASSERT_EQ(0, ar3.Load(tcp, {}));
    EXPECT_EQ(7001, ar3.m_nListenPort);
    EXPECT_EQ("127.0.0.1", ar3.m_strBindAddr);
    EXPECT_EQ("10.0.0.9", ar3.m_params.m_strTcpTarAddr);
    EXPECT_EQ(502, ar3.m_params.m_nTcpTarPort);
    EXPECT_EQ("10.0.0.1", ar3.m_params.m_strTcpBindAddr);
    EXPECT_EQ(9, ar3.m_params.m_nTcpBindPort);
}

TEST(AutorunFile, FileFromTheProgramFolderAndFailures)
{
    qvtest::TempDir dir;
    CAutoRunning ar;
    ar.m_nPlatVer = 9;
    ar.m_strUser = "kept";
    // With empty text Load turns to the folder, which holds no file yet. Both failures must leave
    // the values set above as they were.
    EXPECT_EQ(-1, ar.Load("", dir.path()));           // no file
    EXPECT_EQ(-1, ar.Load("<root><zcfg>", dir.path()));  // not well formed
    EXPECT_EQ(9, ar.m_nPlatVer);
    EXPECT_EQ("kept", ar.m_strUser);

    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // Load opens it.
    std::ofstream(dir.path() / "QVPortHubAuto.xml", std::ios::binary)
        << AutorunXml(CAutoRunning::EncodePassword("pw"));
    ASSERT_EQ(0, ar.Load("", dir.path()));
    EXPECT_EQ(1, ar.m_bEnabled);
    EXPECT_EQ(2, ar.m_nPlatVer);
}

TEST(AutorunFile, EncodingMatchesTheFormat)
{
    // Upper-case hex of AES-128-CBC (zero chain) over password + marker + PKCS padding.
    const std::string sealed = CAutoRunning::EncodePassword("ab");
    // Two bytes of password and 54 of marker make 56. Padding to the next multiple of 16 takes
    // eight bytes, each of value 8, for 64 in all.
    std::string plain = std::string("ab") + CAutoRunning::kDefaultCheckMarker;
    ASSERT_EQ(56u, plain.size());
    plain.append(8, '\x08');
    std::string cipher(plain.size(), '\0');
    ASSERT_TRUE(qvwire::Aes128CbcEncrypt("tarnwick.hubnode", plain.data(), plain.size(), cipher.data()));
    EXPECT_EQ(qvwire::HexUpper(cipher.data(), cipher.size()), sealed);
}
