/*
 * Drives the user administration dialog against the fake server, from the first list request to
 * changed rights and damaged replies. Load fills the list; a row is then selected,
 * PrepareContextMenu or a simulated right click chooses it, and OnCommand runs the menu entry. The
 * edit dialog is modal, so its answer has to be queued before the command that opens it. Results
 * are read from the cells, the status text and the requests the server recorded.
 */
#include "DialogFixture.h"

#include "accounts/dialogs/AccountCfgDlg.h"
#include "accounts/dialogs/UserDlg.h"
#include "accounts/dialogs/UserMgrDlg.h"
#include "accounts/link/AccountSettings.h"
#include "accounts/link/UMDefs.h"
#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

using namespace qvaccounts;
using qvpeers::FakeAccountUser;

namespace {

using Mgr = CUserMgrDlg;

// Gives the cell as GBK bytes, so that it can be compared with the narrow literals and names used
// here.
std::string Cell(const Mgr& dlg, int row, int column)
{
    return qvtext::QStringToGbk(dlg.List()->topLevelItem(row)->text(column));
}

// Adds a loaded list and answers to the modal edit dialog to the common fixture. The helpers that
// use ASSERT return void, as such a check requires, and a failure there leaves the helper, not the
// test.
class UserMgrTest : public AccountDialogTest {
protected:
    // Ready, with the list of these users loaded.
    void Load(Mgr& dlg, std::vector<FakeAccountUser> users)
    {
        // Set before the link exists, so that the first list request already finds these users.
        server.SetUsers(users);
        MakeReady(dlg);
        // The tick in MakeReady made the connection; this one finds the link ready and asks for
        // the list.
        dlg.OnTimer(0);
        ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.ListLoaded(); }));
        ASSERT_EQ(dlg.List()->topLevelItemCount(), static_cast<int>(users.size()));
    }
    // Answers the next CUserDlg from inside its modal loop.
    void AnswerUserDlg(std::function<void(QDialog&)> fill)
    {
        // A zero timer fires when an event loop next runs, which is the one inside exec(). The
        // function is captured by value because AnswerUserDlg has returned by then.
        QTimer::singleShot(0, [fill] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                fill(*d);
        });
    }
    template <typename W>
    static W* Child(QDialog& d, int id)
    {
        // The controls are found by object name, which is their id in decimal, such as "4004" for
        // the description.
        return d.findChild<W*>(QString::number(id));
    }
};

// The numbers are the registration date, the value kept unchanged and the rights. The second user
// has rights of 0 and empty texts, for the cells that stay blank.
const std::vector<FakeAccountUser> kUsers = {{"alice", "一号", 20230105, 77, 3, "e1", "e2"},
                                             {"bob", "", 20240101, 0, 0, "", ""}};

TEST_F(UserMgrTest, ListIsAskedAtTheFirstReadyTickThenEveryThirtySeconds)
{
    // The server stays silent, so the dialog remains unloaded and its retry interval can be seen.
    server.SetAnswerList(false);
    Mgr dlg("127.0.0.1", server.Port(), "Admin", "pw");
    MakeReady(dlg);
    dlg.OnTimer(0);
    ASSERT_TRUE(WaitRequests(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS, 1));
    const auto r = Last(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS);
    EXPECT_TRUE(r.unpacked);
    // The time in the request is the fake clock's start value, as nothing has advanced it yet.
    EXPECT_EQ(r.time, 1700000000u);
    EXPECT_EQ(r.admin, "Admin");
    EXPECT_EQ(r.password, "pw");
    // 51 bytes in total; 9 and 6 are the lengths of "Admin" (5) and "pw" (2) with 4 bytes added to
    // each.
    EXPECT_EQ(r.block.size(), 4u + 28 + 9 + 6 + 4);
    // 29 seconds after the request is too early; the one second added below reaches the 30.
    clock.AdvanceSeconds(29);
    dlg.OnTimer(0);
    EXPECT_EQ(server.CountRequests(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS), 1u);

    server.SetUsers(kUsers);
    server.SetAnswerList(true);
    clock.AdvanceSeconds(1);
    dlg.OnTimer(0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.ListLoaded(); }));
    EXPECT_EQ(server.CountRequests(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS), 2u);
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 2);
    const std::vector<std::string> alice = {"1", "alice", "一号", "20230105", "00000003"};
    const std::vector<std::string> bob = {"2", "bob", "", "20240101", ""};
    for (int c = 0; c < Mgr::kColumns; ++c) {
        EXPECT_EQ(Cell(dlg, 0, c), alice[c]);
        EXPECT_EQ(Cell(dlg, 1, c), bob[c]);
    }
    EXPECT_EQ(dlg.Users().At(0)->m_nKept, 77);
    EXPECT_NE(dlg.StatusText().find(" 用户列表获取成功!"), std::string::npos);
    // The time prefix "hh:mm:ss " has 9 characters. Its digits are not compared, since they depend
    // on the local time zone.
    EXPECT_EQ(dlg.StatusText().size(), 9 + std::string("用户列表获取成功!").size());
    // Once a list is loaded, no further request follows, even after twice the interval.
    clock.AdvanceSeconds(60);
    dlg.OnTimer(0);
    EXPECT_EQ(server.CountRequests(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS), 2u);
}

TEST_F(UserMgrTest, OpensWideEnoughForEveryColumn)
{
    // More users than the list shows at once: the vertical scroll bar takes its room too.
    std::vector<FakeAccountUser> users;
    // 40 rows against the dozen the dialog opens for, so the vertical scroll bar must appear.
    for (int i = 0; i < 40; ++i)
        users.push_back({"user" + std::to_string(i), "描述", 20230105 + i, 0, i % 4, "", ""});
    Mgr dlg("127.0.0.1", server.Port(), "Admin", "pw");
    Load(dlg, users);
    dlg.show();
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.isVisible() && dlg.List()->verticalScrollBar()->isVisible(); }));
    QHeaderView* header = dlg.List()->header();
    const int widths[Mgr::kColumns] = {40, 120, 160, 180, 80};
    for (int c = 0; c < Mgr::kColumns; ++c) {
        EXPECT_GE(header->sectionSize(c), widths[c]) << c;
        // The right edge of each column must lie inside the viewport, which the scroll bar has
        // already narrowed.
        EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), dlg.List()->viewport()->width()) << c;
    }
    // A maximum of 0 means there is nothing to scroll sideways.
    EXPECT_EQ(dlg.List()->horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(dlg.List()->viewport()->height(), 10 * dlg.List()->visualItemRect(dlg.List()->topLevelItem(0)).height());
}

TEST_F(UserMgrTest, ModifySendsTheCopyAndAReplyInOtherCaseUpdatesTheRow)
{
    std::vector<FakeAccountUser> users = kUsers;
    // 0x101 has the administrator bit and one the dialog does not show; clearing the box must
    // leave 0x100.
    users[0].rights = 0x101; // bit 8 is carried as received
    users[1].rights = 1;
    Mgr dlg("127.0.0.1", server.Port(), "Admin", "pw");
    Load(dlg, users);
    dlg.List()->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(dlg.PrepareContextMenu(), (std::vector<int>{Mgr::ID_USER_REFRESH, 0, Mgr::ID_USER_MODIFY}));
    // The server will answer with the name in capitals, so the dialog must find "alice" without
    // regard to case.
    server.SetModifyReplyName("ALICE");
    // Queued first, because OnCommand does not return until the edit dialog has closed.
    AnswerUserDlg([](QDialog& d) {
        EXPECT_EQ(qvtext::QStringToGbk(Child<QLineEdit>(d, CUserDlg::kIdName)->text()), "alice");
        EXPECT_TRUE(Child<QCheckBox>(d, CUserDlg::kIdSystemAdmin)->isChecked());
        Child<QLineEdit>(d, CUserDlg::kIdDesc)->setText(qvtext::GbkToQString("新描述"));
        Child<QCheckBox>(d, CUserDlg::kIdSystemAdmin)->setChecked(false);
        Child<QPushButton>(d, CUserDlg::kIdOk)->click();
    });
    dlg.OnCommand(Mgr::ID_USER_MODIFY);
    ASSERT_TRUE(WaitRequests(UM_CMD_USER_ADMIN, UM_ADMIN_MODIFY_USER, 1));
    const auto r = Last(UM_CMD_USER_ADMIN, UM_ADMIN_MODIFY_USER);
    ASSERT_TRUE(r.unpacked);
    ASSERT_TRUE(r.modified);
    EXPECT_EQ(r.admin, "Admin");
    EXPECT_EQ(r.modified->name, "alice");
    EXPECT_EQ(r.modified->desc, "新描述");
    EXPECT_EQ(r.modified->rights, 0x100);
    EXPECT_EQ(r.modified->extra1, "e1");
    EXPECT_EQ(r.modified->extra2, "e2");
    EXPECT_EQ(r.trailing, (std::vector<std::string>{"", "", ""}));

    // The cell changes when the reply arrives, not when OK is pressed, hence the wait.
    ASSERT_TRUE(qvtest::WaitFor([&] { return Cell(dlg, 0, Mgr::kColDesc) == "新描述"; }));
    EXPECT_EQ(Cell(dlg, 0, Mgr::kColRights), "00000100");
    EXPECT_EQ(dlg.Users().At(0)->m_nRights, 0x100);
    EXPECT_NE(dlg.StatusText().find("ALICE {新描述} 用户配置修改成功!"), std::string::npos);

    // Rights from 1 to 0 empty the column.
    EXPECT_EQ(Cell(dlg, 1, Mgr::kColRights), "00000001");
    AnswerUserDlg([](QDialog& d) {
        Child<QCheckBox>(d, CUserDlg::kIdSystemAdmin)->setChecked(false);
        Child<QPushButton>(d, CUserDlg::kIdOk)->click();
    });
    // Ends the replaced name, so the next reply names the user that was sent.
    server.SetModifyReplyName(std::nullopt);
    dlg.List()->topLevelItem(1)->setSelected(true); // the last selected row is chosen
    dlg.PrepareContextMenu();
    // Row 0 is still selected from before, so two rows are selected and the lower one wins.
    EXPECT_EQ(dlg.ChosenRow(), 1);
    dlg.OnCommand(Mgr::ID_USER_MODIFY);
    ASSERT_TRUE(WaitRequests(UM_CMD_USER_ADMIN, UM_ADMIN_MODIFY_USER, 2));
    EXPECT_EQ(Last(UM_CMD_USER_ADMIN, UM_ADMIN_MODIFY_USER).modified->name, "bob");
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.Users().At(1)->m_nRights == 0; }));
    EXPECT_EQ(Cell(dlg, 1, Mgr::kColRights), "");
}

TEST_F(UserMgrTest, RightClickBelowTheRowsOffersNoChangeOfTheRowSelectedBefore)
{
    Mgr dlg("127.0.0.1", server.Port(), "Admin", "pw");
    Load(dlg, kUsers);
    dlg.show();
    QApplication::processEvents();
    std::vector<std::vector<QString>> menus;
    // Stands in for the real popup, which would wait for a user. It records the texts without
    // separators and returns null, as if nothing had been chosen.
    qvui::CScopedPopupMenuRunner runner([&](QMenu& menu, const QPoint&) -> QAction* {
        std::vector<QString> texts;
        for (QAction* a : menu.actions())
            if (!a->isSeparator())
                texts.push_back(a->text());
        menus.push_back(texts);
        return nullptr;
    });
    QTreeWidget* list = dlg.List();
    list->topLevelItem(1)->setSelected(true);
    // The signal is sent by hand with a position in viewport coordinates, the same that
    // visualItemRect gives.
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(1)).center());
    EXPECT_EQ(dlg.ChosenRow(), 1);
    // Four pixels above the bottom edge of the viewport, in the empty space below the two rows.
    emit list->customContextMenuRequested(QPoint(10, list->viewport()->height() - 4));
    EXPECT_EQ(dlg.ChosenRow(), -1);
    ASSERT_EQ(menus.size(), 2u);
    // Refresh and change are left once the separator is skipped.
    EXPECT_EQ(menus[0].size(), 2u);
    EXPECT_EQ(menus[1], std::vector<QString>{qvtext::GbkToQString("刷新")});
}

TEST_F(UserMgrTest, CancelSendsNothingAndRefreshReplacesTheList)
{
    Mgr dlg("127.0.0.1", server.Port(), "Admin", "pw");
    Load(dlg, kUsers);
    EXPECT_EQ(dlg.PrepareContextMenu(), (std::vector<int>{Mgr::ID_USER_REFRESH}));
    dlg.OnCommand(Mgr::ID_USER_MODIFY); // no row chosen: nothing
    dlg.List()->topLevelItem(0)->setSelected(true);
    dlg.PrepareContextMenu();
    AnswerUserDlg([](QDialog& d) {
        Child<QCheckBox>(d, CUserDlg::kIdSelfAuth)->setChecked(false);
        Child<QPushButton>(d, CUserDlg::kIdCancel)->click();
    });
    dlg.OnCommand(Mgr::ID_USER_MODIFY);
    // The box was cleared before the cancel, yet the user in the list still has both bits.
    EXPECT_EQ(dlg.Users().At(0)->m_nRights, 3);

    server.SetUsers({{"carol", "", 1, 0, 1, "", ""}});
    dlg.OnCommand(Mgr::ID_USER_REFRESH);
    // The refresh clears the loaded mark at once, while the request itself waits for the tick
    // below. The clock need not move, because the refresh also resets the time of the last
    // request.
    EXPECT_FALSE(dlg.ListLoaded());
    dlg.OnTimer(0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.ListLoaded(); }));
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 1);
    EXPECT_EQ(Cell(dlg, 0, Mgr::kColName), "carol");
    EXPECT_EQ(Cell(dlg, 0, Mgr::kColRights), "00000001");
    EXPECT_EQ(server.CountRequests(UM_CMD_USER_ADMIN, UM_ADMIN_MODIFY_USER), 0u);
}

TEST_F(UserMgrTest, ModifyErrorsAndUnknownUsersAreReported)
{
    Mgr dlg("127.0.0.1", server.Port(), "Admin", "pw");
    Load(dlg, kUsers);
    // Sent without a request before it: the dialog judges a modify reply by its content alone.
    server.SendFrame(UM_CMD_USER_ADMIN, UM_ADMIN_MODIFY_USER,
                     server.PackAdmin(qvpeers::CFakeAccountServer::ModifyBlock(5, {"bob", "x", 0, 0, 1, "", ""})));
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.StatusText().find("bob {x} 用户配置修改失败! Err=5") != std::string::npos; }));
    // No error code, but the name is not in the list, so there is no user to update and a
    // different message appears.
    server.SendFrame(UM_CMD_USER_ADMIN, UM_ADMIN_MODIFY_USER,
                     server.PackAdmin(qvpeers::CFakeAccountServer::ModifyBlock(0, {"zed", "y", 0, 0, 1, "", ""})));
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.StatusText().find("zed {y} 用户配置修改异常!") != std::string::npos; }));
    // The refused reply carried rights of 1 for bob; his cell must still be blank.
    EXPECT_EQ(Cell(dlg, 1, Mgr::kColRights), "");
}

TEST_F(UserMgrTest, BadUserAdminRepliesAreDropped)
{
    Mgr dlg("127.0.0.1", server.Port(), "Admin", "pw");
    Load(dlg, kUsers);
    std::string huge = qvpeers::CFakeAccountServer::ListBlock(kUsers);
    // Bytes 36 to 39 hold the row count in little-endian order: 00 00 00 80 is 0x80000000, far
    // more rows than the block has.
    huge[36] = huge[37] = huge[38] = 0;
    huge[39] = static_cast<char>(0x80); // a row count of 2^31
    server.SendFrame(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS, server.PackAdmin(huge));
    auto rawMax = server.PackAdmin(qvpeers::CFakeAccountServer::ListBlock({}));
    // Overwrites the first four bytes after packing with FF FF FF 7F, which read as a
    // little-endian number are 2147483647.
    rawMax[0] = rawMax[1] = rawMax[2] = 0xFF;
    rawMax[3] = 0x7F;
    server.SendFrame(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS, rawMax);
    server.SendFrame(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS, {1, 2, 3, 4, 5, 6, 7});
    // A 9000 reply is not this dialog's.
    server.SendFrame(UM_CMD_ACCOUNT, UM_OP_CHECK_NAME, qvpeers::CFakeAccountServer::AccountReplyBody(0, "", nullptr));
    // The good list that follows is still read.
    server.SendFrame(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS,
                     server.PackAdmin(qvpeers::CFakeAccountServer::ListBlock({{"dave", "", 0, 0, 0, "", ""}})));
    // Load left two rows, so a count of one can come only from the last list; the frames before it
    // were handled first and changed nothing that stops it.
    ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.List()->topLevelItemCount() == 1; }));
    EXPECT_EQ(Cell(dlg, 0, Mgr::kColName), "dave");
}

} // namespace

namespace {

// The key and the addends are settings that must equal the server's.
TEST_F(UserMgrTest, KeyAndAddendsFollowTheSettings)
{
    const TAccountSettings defaults;
    TAccountSettings other;
    other.key = "0123456789ABCDEF";
    other.addends = {1, 2, 3, 4, 5, 6, 7, 8};
    SetAccountSettings(other);
    // The settings are shared by the whole program, so they are put back on leaving the test, also
    // when an ASSERT ends it early. Being declared before the dialogs, this object is destroyed
    // after them.
    struct Restore {
        TAccountSettings s;
        ~Restore() { SetAccountSettings(s); }
    } restore{defaults};

    server.SetUsers(kUsers);
    {
        // In a block of its own, so that this dialog and its link are gone before the server takes
        // the new values.
        Mgr stale("127.0.0.1", server.Port(), "Admin", "pw");
        MakeReady(stale);
        stale.OnTimer(0);
        ASSERT_TRUE(WaitRequests(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS, 1));
        // The server unscrambles with its own addends: the block does not unpack, no answer.
        EXPECT_FALSE(Last(UM_CMD_USER_ADMIN, UM_ADMIN_LIST_USERS).unpacked);
    }
    // With the same addends on both sides the list request unpacks and is answered.
    server.SetAddends(other.addends);
    server.SetKey(other.key);
    Mgr dlg("127.0.0.1", server.Port(), "Admin", "pw");
    Load(dlg, kUsers);
    EXPECT_EQ(Cell(dlg, 0, Mgr::kColName), "alice");

    server.SetReply(UM_OP_GET_INFO, {true, 0, "", std::string("{\"udesc\":\"k\"}\n"), {}});
    // The list above depends on the addends; the account payload is sealed with the key, so a
    // second dialog is needed to show that the key is followed too.
    CAccountCfgDlg cfg("127.0.0.1", server.Port(), "op1", "pw");
    MakeReady(cfg);
    cfg.OnTimer(0);
    ASSERT_TRUE(qvtest::WaitFor([&] { return cfg.InfoArrived(); }));
    // An open result of 0 shows that the server could open the request with the changed key; the
    // field below shows the same for the reply.
    EXPECT_EQ(Last(UM_CMD_ACCOUNT, UM_OP_GET_INFO).openResult, 0);
    EXPECT_EQ(cfg.ControlText(CAccountCfgDlg::kIdDesc), "k");
}

} // namespace
