#pragma once
// CMainPanelOutputListCtrl: the list box of the output pane's tab "普通", with the
// "清除(&C)" context menu while it sits in the MDI main frame.
#include <QListWidget>

#include <memory>

class QMenu;

namespace qvporthub {

class CMainPanelOutputListCtrl : public QListWidget {
public:
    enum : int { kId = 2 };
    static constexpr int kCmdClear = 57632;
    static constexpr int kCmdCopy = 57634;

    explicit CMainPanelOutputListCtrl(QWidget* parent = nullptr);

    // The menu, or null when the main window is not an MDI frame.
    std::unique_ptr<QMenu> BuildContextMenu();
    // 57632 empties the list; 57634 and others do nothing.
    void OnCommand(int command);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace qvporthub
