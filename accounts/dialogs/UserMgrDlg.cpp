/*
 * Shows an account server's users in a tree and lets an administrator change one of them. Timer
 * ticks send the list request until a good reply arrives. Replies come in through OnFrame, which
 * unpacks them and passes them on by sub-command. A list reply replaces m_users and rebuilds the
 * rows, and each row keeps the address of its CUser, so the two must change together. An edit
 * works on a copy and goes to the server first; the shown user changes when the modify reply is
 * accepted.
 */
#include "accounts/dialogs/UserMgrDlg.h"

#include "accounts/dialogs/UserDlg.h"
#include "accounts/link/AccountProtocol.h"
#include "accounts/link/AccountSettings.h"
#include "accounts/link/UMDefs.h"
#include "accounts/link/UMFrame.h"
#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace qvaccounts {

using qvtext::GbkToQString;

namespace {

// Column kColIndex of a row holds the address of its CUser under this role; OnModify and
// OnModifyReply rely on it.
constexpr int kUserRole = Qt::UserRole;

} // namespace

CUserMgrDlg::CUserMgrDlg(std::string server, int port, std::string admin, std::string password,
                         QWidget* parent)
    : CUMDialog(std::move(server), port, parent), m_strAdmin(std::move(admin)),
      m_strPassword(std::move(password))
{
    setWindowTitle(GbkToQString("用户管理"));
    auto* page = new QVBoxLayout;
    m_pList = new QTreeWidget(this);
    AddControl(kIdList, m_pList);
    m_pList->setRootIsDecorated(false);
    m_pList->setColumnCount(kColumns);
    m_pList->setHeaderLabels({GbkToQString("序号"), GbkToQString("用户名"), GbkToQString("描述"),
                              GbkToQString("注册日期"), GbkToQString("权限码")});
    // In the order of Column; they add up to 580, the width the list needs before its frame and
    // scroll bar.
    const int widths[kColumns] = {40, 120, 160, 180, 80};
    for (int c = 0; c < kColumns; ++c)
        m_pList->setColumnWidth(c, widths[c]);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowContextMenu(p); });
    page->addWidget(m_pList);
    InitDialog(page);

    // Open wide enough for every column beside a vertical scroll bar, and tall enough for
    // a dozen rows; the user may still make it smaller.
    int columns = 0;
    for (int w : widths)
        columns += w;
    const int listWidth = columns + 2 * m_pList->frameWidth() +
                          style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pList);
    const int listHeight = m_pList->header()->sizeHint().height() + 12 * (fontMetrics().height() + 6) +
                           2 * m_pList->frameWidth();
    const QSize hint = sizeHint();
    const QSize listHint = m_pList->sizeHint();
    // The dialog's hint already contains the list's own hint, so only the shortfall is added. A
    // list that hints 256 and needs 600 widens the dialog by 344; a hint that is already large
    // enough adds 0.
    resize(hint.width() + std::max(0, listWidth - listHint.width()),
           hint.height() + std::max(0, listHeight - listHint.height()));
}

// The two numbers are ignored: text of any level gets the same local time prefix, such as
// "09:05:03 ".
void CUserMgrDlg::Echo(int, int, const std::string& text)
{
    const qvsys::SYSTEMTIME t = qvsys::GetLocalTime();
    SetStatus(qvtext::FormatStdStringAny("%02d:%02d:%02d %s", t.wHour, t.wMinute, t.wSecond, text.c_str()));
}

int CUserMgrDlg::SendUserAdmin(std::uint32_t subCommand, const std::string& block)
{
    const auto body = PackUserAdmin(block, AccountSettings().addends);
    if (!body)
        return -1;
    return SendCommand(UM_CMD_USER_ADMIN, subCommand, body->data(), static_cast<int>(body->size()));
}

void CUserMgrDlg::OnTick()
{
    // Asks when linked, not yet loaded and due. RequestDue stays last because a yes also stamps
    // m_tmLastRequest with the current time, which the request below carries; stamping while the
    // link is down would delay the first request by up to 30 seconds.
    if (!LinkReady() || m_tmLoaded != 0 || !RequestDue(m_tmLastRequest, kListRetrySeconds))
        return;
    SendUserAdmin(UM_ADMIN_LIST_USERS,
                  UserAdminRequestBlock(static_cast<std::uint32_t>(m_tmLastRequest), m_strAdmin, m_strPassword));
}

void CUserMgrDlg::OnFrame(const CUMFrame& frame)
{
    if (frame.Command() != UM_CMD_USER_ADMIN)
        return;
    const auto block = UnpackUserAdmin(frame.Body(), frame.BodyLength(), AccountSettings().addends);
    if (!block)
        return;
    if (frame.SubCommand() == UM_ADMIN_LIST_USERS)
        OnListReply(*block);
    else if (frame.SubCommand() == UM_ADMIN_MODIFY_USER)
        OnModifyReply(*block);
}

void CUserMgrDlg::OnListReply(const std::string& block)
{
    // Parsed in full before m_users is touched, so that a bad reply can still be dropped.
    // m_tmLoaded then stays as it was, and OnTick goes on asking if no list has been loaded.
    auto rows = ParseUserListBlock(block);
    if (!rows)
        return; // a damaged list leaves the shown one as it is
    // From here until m_pList->clear() the old rows hold addresses of users that are gone; nothing
    // in between may read a row's user.
    m_users.FreeAll();
    for (CUser& u : *rows)
        m_users.Append(std::make_unique<CUser>(std::move(u)));
    // A loaded time other than 0 stops the requests in OnTick.
    m_tmLoaded = qvsys::Time64();
    m_tmLastRequest = 0;

    m_pList->clear();
    // A row number chosen in the old list may mean another user in the new one, so the choice is
    // dropped.
    m_nChosenRow = -1;
    for (std::size_t i = 0; i < m_users.Count(); ++i) {
        auto* row = new QTreeWidgetItem(m_pList);
        row->setText(kColIndex, QString::number(static_cast<int>(i) + 1));
        row->setData(kColIndex, kUserRole, QVariant::fromValue(reinterpret_cast<quintptr>(m_users.At(i))));
        row->setText(kColName, GbkToQString(m_users.At(i)->m_strName));
        FillRow(row, *m_users.At(i));
    }
    Echo(0, kEchoInfo, "用户列表获取成功!");
}

void CUserMgrDlg::FillRow(QTreeWidgetItem* row, const CUser& user)
{
    row->setText(kColDesc, GbkToQString(user.m_strDesc));
    row->setText(kColDate, QString::number(user.m_nRegDate));
    // Rights of 3 show as "00000003"; 0 leaves the cell empty, which also wipes an earlier value
    // when a change takes the last bit away.
    row->setText(kColRights, user.m_nRights != 0
                                 ? GbkToQString(qvtext::FormatStdString("%08X", static_cast<unsigned>(user.m_nRights)))
                                 : QString());
}

void CUserMgrDlg::OnModifyReply(const std::string& block)
{
    const auto reply = ParseModifyBlock(block);
    if (!reply)
        return;
    const CUser& r = reply->user;
    // The server refused the change: the reply is reported and the local user keeps its values.
    if (reply->error != 0) {
        Echo(0, kEchoInfo, qvtext::FormatStdStringAny("%s {%s} 用户配置修改失败! Err=%d", r.m_strName.c_str(),
                                                      r.m_strDesc.c_str(), reply->error));
        return;
    }
    // The reply is matched by name, not by the row that was edited, since the list may have been
    // replaced since the request.
    CUser* user = m_users.FindByName(r.m_strName);
    if (user == nullptr) {
        Echo(0, kEchoInfo,
             qvtext::FormatStdStringAny("%s {%s} 用户配置修改异常!", r.m_strName.c_str(), r.m_strDesc.c_str()));
        return;
    }
    // Just the members that a change can carry are taken over; name, registration date and m_nKept
    // stay as the list gave them.
    user->m_strDesc = r.m_strDesc;
    user->m_nRights = r.m_nRights;
    user->m_strExtra1 = r.m_strExtra1;
    user->m_strExtra2 = r.m_strExtra2;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_pList->topLevelItem(i);
        // Compared by address because the reply may spell the name differently from the row, as
        // "ALICE" for "alice".
        if (row->data(kColIndex, kUserRole).value<quintptr>() == reinterpret_cast<quintptr>(user))
            FillRow(row, *user);
    }
    Echo(0, kEchoInfo, qvtext::FormatStdStringAny("%s {%s} 用户配置修改成功!", r.m_strName.c_str(), r.m_strDesc.c_str()));
}

std::vector<int> CUserMgrDlg::PrepareContextMenu()
{
    // Searches from the bottom, so with rows 0 and 1 both selected row 1 is chosen. With nothing
    // selected the choice stays -1 and the menu offers just the refresh.
    m_nChosenRow = -1;
    for (int i = m_pList->topLevelItemCount() - 1; i >= 0; --i) {
        if (m_pList->topLevelItem(i)->isSelected()) {
            m_nChosenRow = i;
            break;
        }
    }
    if (m_nChosenRow < 0)
        return {ID_USER_REFRESH};
    return {ID_USER_REFRESH, 0, ID_USER_MODIFY};
}

void CUserMgrDlg::ShowContextMenu(const QPoint& pos)
{
    // A click below the rows must not leave "修改" acting on the row selected before.
    qvui::RightClickRow(*m_pList, pos);
    // Null when the host took the dialog away meanwhile: nothing of it is touched then.
    auto menu = std::make_unique<QMenu>(this);
    for (int id : PrepareContextMenu()) {
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(GbkToQString(id == ID_USER_REFRESH ? "刷新" : "修改"));
        a->setData(id);
    }
    if (QAction* chosen = qvui::RunPopupMenu(std::move(menu), m_pList->viewport()->mapToGlobal(pos)))
        OnCommand(chosen->data().toInt());
}

void CUserMgrDlg::OnCommand(int id)
{
    // Sends nothing itself: with both times at 0 the next tick finds the request due at once. The
    // old rows stay visible until the reply comes.
    if (id == ID_USER_REFRESH) {
        m_tmLoaded = 0;
        m_tmLastRequest = 0;
    } else if (id == ID_USER_MODIFY) {
        OnModify();
    }
}

void CUserMgrDlg::OnModify()
{
    // A list reply handled while the menu was open has set the choice back to -1; the change is
    // then dropped.
    if (m_nChosenRow < 0 || m_nChosenRow >= m_pList->topLevelItemCount())
        return;
    const auto* user =
        reinterpret_cast<const CUser*>(m_pList->topLevelItem(m_nChosenRow)->data(kColIndex, kUserRole).value<quintptr>());
    if (user == nullptr)
        return;
    // A copy: a list reply during the edit replaces every CUser.
    CUser copy = *user;
    // On the heap: the list dialog may go with its host's window while this one waits, and
    // takes it along; exec() then answers as cancelled and nothing of either is touched.
    const QPointer<CUserDlg> dlg = new CUserDlg(&copy, this);
    const int result = dlg->exec();
    // If the parent has already destroyed the dialog, the QPointer is null and the delete does
    // nothing.
    delete dlg.data();
    // This must come before any member is used: when the list dialog went away during exec(), this
    // object is gone too.
    if (result != QDialog::Accepted)
        return;
    SendUserAdmin(UM_ADMIN_MODIFY_USER, UserAdminRequestBlock(static_cast<std::uint32_t>(qvsys::Time64()),
                                                              m_strAdmin, m_strPassword, &copy));
}

} // namespace qvaccounts
