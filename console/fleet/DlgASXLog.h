/*
 * Declares a log dialog that keeps the decoded entries beside the list showing them; both are
 * replaced together by a load reply.
 */
#pragma once
// CDlgASXLog: the platform's operation log of the logged-on account's app. Own link.
#include "console/fleet/ASXRecords.h"
#include "console/fleet/ZZDlg.h"

#include <list>

namespace qvconsole {

class CDlgASXLog : public CZZDlg {
public:
    static constexpr int kTemplateId = 353;
    enum : int { kCmdRefresh = 40001 };

    explicit CDlgASXLog(QWidget* parent = nullptr);

    QTreeWidget* List() const { return m_pList; }
    std::unique_ptr<QMenu> ContextMenu(int listId) override;
    void OnCommand(int id) override;

protected:
    std::int32_t LoadCode() const override;
    void FillLoadRequest(TZZFnMsg& msg) override;
    void OnLoadReply(const TZZFnMsg& msg) override;

private:
    QTreeWidget* m_pList = nullptr;
    std::list<TASXOpLog> m_log;
    // Row selected when the context menu was last built, -1 for none; a load reply sets it back to
    // -1.
    int m_nSelRow = -1;
};

} // namespace qvconsole
