// QVAccounts.so as a host loads it: the exports run their dialogs modally and report how
// they ended. The library keeps its own clock and message boxes, so here the dialogs run
// on the real clock and their boxes are real ones, answered from the event loop.
#include "accounts/QVAccounts.h"
#include "accounts/link/UMDefs.h"
#include "common/sys/SharedLib.h"
#include "common/text/qt/QtText.h"
#include "common/wire/SealedJsonBlock.h"
#include "testpeers/FakeAccountServer.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.Load(QV_ACCOUNTS_SO)) << lib.ErrorText();
        regist = lib.Function<QVAccounts_DoUserRegistFn>("QVAccounts_DoUserRegist");
        config = lib.Function<QVAccounts_DoUserConfigFn>("QVAccounts_DoUserConfig");
        mgr = lib.Function<QVAccounts_DoUserMgrFn>("QVAccounts_DoUserMgr");
        ASSERT_TRUE(regist && config && mgr);
        ASSERT_TRUE(server.Start());
    }

    // Calls step every 20 ms from inside the modal loops with the top modal widget, until
    // it returns true; gives up after the wait limit (tests/support/TestTime.h), closing one
    // dialog a round until none is left, so the export returns and the test fails instead
    // of hanging.
    void Drive(std::function<bool(QWidget*)> step)
    {
        auto* timer = new QTimer;
        const auto deadline = std::chrono::steady_clock::now() + qvtest::Patient(qvtest::kWaitLimit);
        auto gaveUp = std::make_shared<bool>(false);
        QObject::connect(timer, &QTimer::timeout, [timer, step, deadline, gaveUp] {
            QWidget* top = QApplication::activeModalWidget();
            if (!*gaveUp && std::chrono::steady_clock::now() >= deadline) {
                *gaveUp = true;
                ADD_FAILURE() << "the dialogs were not done within the wait limit";
            }
            if (*gaveUp && top) {
                if (auto* dialog = qobject_cast<QDialog*>(top))
                    dialog->reject();
                else
                    top->close();
                return;
            }
            if (*gaveUp || (top && step(top))) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start(20);
    }
    static QWidget* Ctl(QWidget* dlg, int id) { return dlg->findChild<QWidget*>(QString::number(id)); }
    static void Type(QWidget* dlg, int id, const char* gbk)
    {
        static_cast<QLineEdit*>(Ctl(dlg, id))->setText(qvtext::GbkToQString(gbk));
    }
    // Queued: a click may open a message box, whose loop must not run inside the driver.
    static void Click(QWidget* dlg, int id)
    {
        QMetaObject::invokeMethod(static_cast<QAbstractButton*>(Ctl(dlg, id)), "click", Qt::QueuedConnection);
    }
    // A right click on a list, queued for the same reason: its menu runs a loop too.
    static void RightClick(QWidget* dlg, int id)
    {
        QWidget* list = Ctl(dlg, id);
        QMetaObject::invokeMethod(
            list, [list] { emit list->customContextMenuRequested(QPoint(5, 5)); }, Qt::QueuedConnection);
    }

    // Fills the registration and clicks 注册 until the link is ready (an early click only shows
    // "网络中断!"). One click at a time: on a slow machine a second one queued behind a sent
    // request would register the account twice.
    void RegisterOnce(QWidget* top, const char* name, bool& clicked)
    {
        if (clicked || server.CountRequests(qvaccounts::UM_CMD_ACCOUNT, qvaccounts::UM_OP_REGISTER) != 0 ||
            !Ctl(top, 1044))
            return;
        Type(top, 1034, name);
        Type(top, 1024, "pw");
        Type(top, 1025, "pw");
        Click(top, 1044);
        clicked = true;
    }

    qvsys::CSharedLib lib;
    QVAccounts_DoUserRegistFn regist = nullptr;
    QVAccounts_DoUserConfigFn config = nullptr;
    QVAccounts_DoUserMgrFn mgr = nullptr;
    qvpeers::CFakeAccountServer server;
};

TEST_F(ExportsTest, RegistrationEndsWithOkAfterSuccess)
{
    std::vector<std::string> boxes;
    bool clicked = false; // a click whose box has not come yet
    Drive([&](QWidget* top) {
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            boxes.push_back(qvtext::QStringToGbk(box->text()));
            box->accept();
            clicked = false;
            return boxes.back() == "注册成功!";
        }
        RegisterOnce(top, " Op7 ", clicked);
        return false;
    });
    const std::string host = "127.0.0.1";
    EXPECT_EQ(regist(host.c_str(), server.Port(), nullptr), 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "注册成功!");
    const auto reqs = server.Requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().json, "{\"ubcode\":\"\",\"udesc\":\"\",\"uname\":\"op7\",\"uoflg\":2,\"upsw\":\"pw\"}\n");
}

TEST_F(ExportsTest, CancelGivesMinusOneAndOkZero)
{
    Drive([](QWidget* top) {
        if (!Ctl(top, 1044))
            return false;
        Click(top, 2);
        return true;
    });
    EXPECT_EQ(regist("127.0.0.1", server.Port(), nullptr), -1);

    // The settings dialog: OK whether or not anything changed.
    Drive([](QWidget* top) {
        if (!Ctl(top, 4003))
            return false;
        Click(top, 1);
        return true;
    });
    EXPECT_EQ(config("127.0.0.1", server.Port(), "op1", "pw", 0, nullptr), 0);

    // User administration closed by its frame: Cancel. It asks for the list meanwhile.
    Drive([&](QWidget* top) {
        if (!Ctl(top, 4007) || server.CountRequests(qvaccounts::UM_CMD_USER_ADMIN, 100) == 0)
            return false;
        top->close();
        return true;
    });
    EXPECT_EQ(mgr("127.0.0.1", server.Port(), "admin", "pw", 0, nullptr), -1);
    EXPECT_EQ(server.Requests().back().admin, "admin");
}

TEST_F(ExportsTest, ThePayloadKeyComesFromTheSettingsFileBesideTheLibrary)
{
    // A copy of the library in a folder of its own, so its settings file is ours alone.
    qvtest::TempDir dir;
    const std::filesystem::path so = dir.path() / "QVAccounts.so";
    std::filesystem::copy_file(QV_ACCOUNTS_SO, so);
    qvsys::CSharedLib copy;
    ASSERT_TRUE(copy.Load(so)) << copy.ErrorText();
    auto configCopy = copy.Function<QVAccounts_DoUserConfigFn>("QVAccounts_DoUserConfig");
    ASSERT_TRUE(configCopy);

    const std::string fallback(qvwire::kAccountPayloadKeyDefault);
    struct Case {
        const char* name;
        const char* ini; // nullptr: no file
        std::string key; // the key the server must open the request with
    };
    const Case cases[] = {
        {"key from the file", "[Settings]\r\nAccountCodecKey=0123456789abcdef\r\n", "0123456789abcdef"},
        {"17 characters", "[Settings]\r\nAccountCodecKey=0123456789abcdefg\r\n", fallback},
        {"15 characters", "[Settings]\r\nAccountCodecKey=0123456789abcde\r\n", fallback},
        {"no file", nullptr, fallback},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.path() / "QVAccounts.ini");
        if (c.ini)
            qvtest::WriteFileBytes(dir.path() / "QVAccounts.ini", c.ini);
        server.SetKey(c.key);
        const std::size_t before = server.CountRequests(qvaccounts::UM_CMD_ACCOUNT, qvaccounts::UM_OP_GET_INFO);
        Drive([&](QWidget* top) {
            if (!Ctl(top, 4003) ||
                server.CountRequests(qvaccounts::UM_CMD_ACCOUNT, qvaccounts::UM_OP_GET_INFO) == before)
                return false;
            top->close();
            return true;
        });
        configCopy("127.0.0.1", server.Port(), "op1", "pw", 0, nullptr);
        const auto reqs = server.Requests();
        ASSERT_GT(reqs.size(), before) << c.name;
        EXPECT_EQ(reqs.back().openResult, 0) << c.name;
        EXPECT_EQ(reqs.back().json, "{\"uname\":\"op1\",\"uoflg\":3,\"upsw\":\"pw\"}\n") << c.name;
    }
}

// The host's window, the dialogs' parent, goes while a dialog waits (the host ends), with or
// without a message box or a right-click menu of the dialog on top: the export returns as
// cancelled.
TEST_F(ExportsTest, AHostWindowThatGoesWhileADialogWaitsEndsItAsCancelled)
{
    const std::string host = "127.0.0.1";
    enum class EOnTop { Nothing, Box, Menu };
    const struct {
        const char* name;
        int control; // one of the dialog's own
        EOnTop onTop; // an empty registration asks for its fields first; the user list has a menu
        std::function<int(QWidget*)> run;
    } cases[] = {
        {"registration", 1044, EOnTop::Nothing, [&](QWidget* w) { return regist(host.c_str(), server.Port(), w); }},
        {"registration's box", 1044, EOnTop::Box, [&](QWidget* w) { return regist(host.c_str(), server.Port(), w); }},
        {"settings", 4003, EOnTop::Nothing,
         [&](QWidget* w) { return config(host.c_str(), server.Port(), "op1", "pw", 0, w); }},
        {"user administration", 4007, EOnTop::Nothing,
         [&](QWidget* w) { return mgr(host.c_str(), server.Port(), "admin", "pw", 0, w); }},
        {"user administration's menu", 4007, EOnTop::Menu,
         [&](QWidget* w) { return mgr(host.c_str(), server.Port(), "admin", "pw", 0, w); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* window = new QWidget;
        window->show();
        bool asked = false; // the click or right click that brings what goes on top
        Drive([&, window](QWidget* top) {
            const bool shown = c.onTop == EOnTop::Nothing ? Ctl(top, c.control) != nullptr
                               : c.onTop == EOnTop::Box   ? qobject_cast<QMessageBox*>(top) != nullptr
                                                          : QApplication::activePopupWidget() != nullptr;
            if (!shown) {
                if (c.onTop != EOnTop::Nothing && !asked && Ctl(top, c.control)) {
                    (c.onTop == EOnTop::Box ? Click : RightClick)(top, c.control);
                    asked = true;
                }
                return false;
            }
            delete window;
            return true;
        });
        EXPECT_EQ(c.run(window), -1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

// The success box of a registration comes from a frame of the link: the host's window goes
// while it waits, and the dialog with its socket must not be touched after it. The account is
// registered all the same, and the export says so.
TEST_F(ExportsTest, AHostWindowThatGoesUnderTheRegistrationsSuccessBoxStillReportsTheRegistration)
{
    auto* window = new QWidget;
    window->show();
    bool clicked = false;
    bool gone = false;
    Drive([&, window](QWidget* top) {
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            if (qvtext::QStringToGbk(box->text()) != "注册成功!") {
                box->accept(); // "网络中断!" before the link is ready: again
                clicked = false;
                return false;
            }
            delete window;
            gone = true;
            return true;
        }
        RegisterOnce(top, "op8", clicked);
        return false;
    });
    const std::string host = "127.0.0.1";
    EXPECT_EQ(regist(host.c_str(), server.Port(), window), 0);
    EXPECT_TRUE(gone);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ExportsTest, WithoutAQApplicationNothingIsShown)
{
    QProcess host;
    host.start(QString::fromUtf8(QV_ACCOUNTS_HOST), {QString::fromUtf8(QV_ACCOUNTS_SO)});
    ASSERT_TRUE(host.waitForFinished(qvtest::PatientMs(30000)));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardOutput().toStdString()
                                  << host.readAllStandardError().toStdString();
}

} // namespace
