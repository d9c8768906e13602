#pragma once
// CUserMgrDlg: the users of the account server in a list that an administrator refreshes
// and in which one user's description and rights are changed (through CUserDlg). Every
// request carries the administrator's name and password as the host passed them.
#include "accounts/dialogs/UMDialog.h"
#include "accounts/link/UserAdminBlock.h"

#include <cstdint>
#include <string>
#include <vector>

class QPoint;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvaccounts {

class CUserMgrDlg : public CUMDialog {
public:
    static constexpr int IDD = 4002;
    static constexpr int kIdList = 4007;
    static constexpr int ID_USER_REFRESH = 40000;
    static constexpr int ID_USER_MODIFY = 40001;
    static constexpr std::int64_t kListRetrySeconds = 30;
    enum Column { kColIndex, kColName, kColDesc, kColDate, kColRights, kColumns };

    CUserMgrDlg(std::string server, int port, std::string admin, std::string password,
                QWidget* parent = nullptr);

    // "%02d:%02d:%02d %s" in the status bar.
    void Echo(int reserved, int level, const std::string& text) override;

    // Packs the block and sends it as UM_CMD_USER_ADMIN: -1 when packing fails, else the
    // send's result.
    int SendUserAdmin(std::uint32_t subCommand, const std::string& block);

    // Right click: chooses the row and gives the menu commands it offers, in order
    // (0 stands for the separator).
    std::vector<int> PrepareContextMenu();
    void OnCommand(int id);

    QTreeWidget* List() const { return m_pList; }
    int ChosenRow() const { return m_nChosenRow; }
    bool ListLoaded() const { return m_tmLoaded != 0; }
    const CUserList& Users() const { return m_users; }

protected:
    void OnTick() override;
    void OnFrame(const CUMFrame& frame) override;

private:
    void ShowContextMenu(const QPoint& pos);
    void OnListReply(const std::string& block);
    void OnModifyReply(const std::string& block);
    void OnModify();
    void FillRow(QTreeWidgetItem* row, const CUser& user);

    std::string m_strAdmin;
    std::string m_strPassword;
    QTreeWidget* m_pList = nullptr;
    int m_nChosenRow = -1;
    CUserList m_users;
    std::int64_t m_tmLoaded = 0;
    std::int64_t m_tmLastRequest = 0;
};

} // namespace qvaccounts
