/*
 * Runs a complete CPortHubApp inside a test and lets it log on to a platform server that the
 * fixture starts. SetUp prepares the folders and the server and makes Answer the runner for modal
 * dialogs. A test then sets the answer members, writes an autorun file if it needs one, and calls
 * Start; what it wants to know it reads from the frame, the counters or the records the server
 * received. The answer members must be set before the dialog they concern appears. TearDown ends
 * the program before it takes away the runner and the server.
 */
#pragma once
// The whole-program fixture: a program folder with the stand-in runtime package, a runtime
// folder of its own, the fake platform, and a modal runner that answers the logon dialog and
// the kind picker as the test says. Used by the program's tests and by the channels' tests
// of the whole program; their targets define QV_ORVANE_LIB, QV_ORVANE_ZIP and QV_7Z_PROGRAM.
#include "common/sys/ScriptedMessageBoxes.h"
#include "common/wire/LogonRequest.h"
#include "common/wire/UxRecord.h"
#include "porthub/core/model/AutoRunning.h"
#include "porthub/core/model/Module.h"
#include "porthub/core/shell/CVPortKindDlg.h"
#include "porthub/core/shell/MainFrame.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/PortHubApp.h"
#include "porthub/core/shell/RMLogonDlg.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FreePort.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

namespace qvporthub {

namespace fs = std::filesystem;

// The server, the launch line and the default dialog answer all use this one value, so a logon
// succeeds unless a test changes one side.
inline constexpr const char* kPassword = "pw-4711";

// Reads in binary, so line ends stay as written. A file that cannot be opened gives an empty
// string.
inline std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces any earlier content. The folder must already exist.
inline void WriteFile(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// The shipped package of the build in a program folder: OrvaneAssets.so, orvane.zip, 7z/7z.
inline void InstallRuntimePackage(const fs::path& dir)
{
    // Overwriting lets the package be installed again into the same folder.
    fs::copy_file(QV_ORVANE_LIB, dir / "OrvaneAssets.so", fs::copy_options::overwrite_existing);
    fs::copy_file(QV_ORVANE_ZIP, dir / "orvane.zip", fs::copy_options::overwrite_existing);
    fs::create_directories(dir / "7z");
    // Creating a link fails if the name is taken, so an old one is removed first; the error code
    // keeps a missing one from throwing.
    std::error_code ec;
    fs::remove(dir / "7z" / "7z", ec);
    fs::create_symlink(QV_7Z_PROGRAM, dir / "7z" / "7z");
}

inline int FreeUdpPort()
{
    return qvtest::FreePort(SOCK_DGRAM);
}

// Sends one datagram to loopback from a new socket, so the sender's port is whatever the system
// picks. No answer is read.
inline void SendUdp(int port, const std::string& text)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(fd);
}

class PortHubAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QV_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        InstallRuntimePackage(m_dir.path());
        m_fake.SetPassword(std::string(kPassword));
        ASSERT_TRUE(m_fake.Start(0));
        m_previous = SetModalRunner([this](QDialog& dialog) { return Answer(dialog); });
    }

    void TearDown() override
    {
        // The program stops first, because its shutdown may still need the dialog runner or the
        // connection to the server.
        Stop();
        SetModalRunner(m_previous);
        m_fake.Stop();
    }

    int Answer(QDialog& dialog)
    {
        if (auto* logon = dynamic_cast<CRMLogonDlg*>(&dialog)) {
            // An unattended dialog logs on by itself, so it just runs. It is not counted in
            // m_logons.
            if (logon->IsUnattended())
                return logon->exec();
            ++m_logons;
            // The zero timer fires only once exec below runs its event loop, so the fields are
            // filled in a live dialog. With the dialog as context, the call is dropped if the
            // dialog goes first.
            QTimer::singleShot(0, logon, [this, logon] {
                // The hook comes before the password check, so it can still change m_logonPassword
                // for this logon.
                if (m_onLogon)
                    m_onLogon();
                // With no password and no hook the dialog is cancelled. With a hook it stays open,
                // and the hook has to see to its end, or exec does not return.
                if (!m_logonPassword) {
                    if (!m_onLogon)
                        logon->reject();
                    return;
                }
                logon->SetControlText(CRMLogonDlg::kIdServer, "127.0.0.1");
                logon->SetControlText(CRMLogonDlg::kIdPort, std::to_string(m_fake.Port()));
                logon->SetControlText(CRMLogonDlg::kIdEnt, "Root");
                logon->SetControlText(CRMLogonDlg::kIdUser, "admin");
                logon->SetControlText(CRMLogonDlg::kIdPassword, *m_logonPassword);
                logon->OnLogon();
            });
            return logon->exec();
        }
        if (auto* picker = dynamic_cast<CCVPortKindDlg*>(&dialog)) {
            ++m_pickers;
            if (m_pickerKind < 0)
                return QDialog::Rejected;
            // The picker is never run; its result is put in place as if the user had chosen it.
            picker->m_nKind = m_pickerKind;
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }

    // Folder and command line must be set before InitInstance. Call Stop before a second Start,
    // since the assignment would destroy a running program without its Shutdown.
    bool Start(const std::string& launchLine)
    {
        m_app = std::make_unique<CPortHubApp>();
        m_app->SetAppDir(m_dir.path());
        m_app->SetCommandLine(launchLine);
        return m_app->InitInstance();
    }

    void Stop()
    {
        // May be called at any time and repeatedly: without a program, without a main frame or
        // after a shutdown it skips the shutdown and only drops the object.
        if (m_app && !m_app->IsShutDown() && m_app->m_pMainFrame)
            m_app->m_pMainFrame->Shutdown();
        m_app.reset();
    }

    // Valid only while a started program has its main frame.
    CMainFrame& Frame() { return *m_app->m_pMainFrame; }

    std::string LaunchLine(int gen) const
    {
        return std::to_string(gen) + ";127.0.0.1;" + std::to_string(m_fake.Port()) +
               ";6180;Root;admin;" + kPassword + ";0;QV10010001";
    }

    // Call it before Start, so that the program finds the file in its folder. zcfg goes in
    // unescaped and must already be valid XML text, in GBK as the header declares.
    void WriteAutorun(int daemonPort, const std::string& zcfg, int kind)
    {
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<root platver=\"1\" daemon_port=\""
            << daemonPort << "\" quit_string=\"QUITNOW\">\r\n<zcfg addr=\"127.0.0.1\" port=\""
            << m_fake.Port() << "\" eid=\"Root\" user=\"admin\" portkind=\"" << kind
            << "\" boxsn=\"QV77\">" << zcfg << "</zcfg>\r\n<tcpclient listenport=\"6100\"/>\r\n</root>\r\n";
        WriteFile(m_dir.path() / CAutoRunning::kFileName, xml.str());
    }

    // The operation records (KMsg 6002) the fake received with this content.
    std::vector<qvwire::TUxRecord> OpRecordsOf(const std::string& content)
    {
        std::vector<qvwire::TUxRecord> records;
        // Writes that carry more or fewer than one record are left out: writes with 1, 2 and 1
        // records give two results.
        for (const auto& write : m_fake.OpRecordWrites(content))
            if (write.records.size() == 1)
                records.push_back(write.records.front());
        return records;
    }
    std::vector<qvwire::TUxRecord> OpRecords(const std::string& content) { return OpRecordsOf(content); }
    std::string OpRecordSn(const std::string& content)
    {
        auto records = OpRecordsOf(content);
        return records.empty() ? std::string("<none>") : records.front().m_strSN;
    }

    qvtest::TempDir m_runtime;
    qvtest::TempDir m_dir;
    qvpeers::CFakePlatform m_fake;
    qvsys::CScriptedMessageBoxes m_boxes;
    ModalRunner m_previous;
    std::unique_ptr<CPortHubApp> m_app;
    // Reset it to make the interactive logon be cancelled, or put in another text to have the
    // logon refused.
    std::optional<std::string> m_logonPassword{kPassword};
    std::function<void()> m_onLogon;
    // A negative kind cancels the picker; any other value is returned as the choice.
    int m_pickerKind = -1;
    int m_logons = 0;
    int m_pickers = 0;
};

} // namespace qvporthub
