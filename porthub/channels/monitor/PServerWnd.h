#pragma once
// CPServerWnd: the details window of one programming server ("服务器详细状态 %s"): every
// figure of its last status record, with the 24-hour and 31-day traffic history. Closing
// hides it; it lives until the monitor removes its servers.
#include "common/sys/MsgTarget.h"

#include <QDialog>

#include <string>

class QTreeWidget;

namespace qvporthub {

class CPServerThread;
struct TPServerStatus;

class CPServerWnd : public QDialog, public qvsys::CMsgTarget {
public:
    static constexpr std::uint32_t WM_PSERVER_DETAIL_TOP = 0x434;
    static constexpr int kIdList = 1059;
    static constexpr int kFirstHourlyRow = 19;
    static constexpr int kFirstDailyRow = 43;
    static constexpr int kRowCount = 74;

    CPServerWnd(CPServerThread* server, QWidget* parent);

    void ShowStatus(const TPServerStatus& status);
    // GBK text of a cell of the details list.
    std::string CellText(int row, int column) const;
    QTreeWidget* List() const { return m_pList; }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void accept() override {}
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetCell(int row, int column, const std::string& gbk);

    CPServerThread* m_pServer;
    QTreeWidget* m_pList = nullptr;
};

} // namespace qvporthub
