#pragma once
// CMainPanelNaviTreeCtrl: the channel tree of the navigation pane (lines, buttons, lines at
// root). Right clicks and double clicks go to the pane, which owns the commands.
#include <QTreeWidget>

namespace qvporthub {

class CMainPanelNavi;

class CMainPanelNaviTreeCtrl : public QTreeWidget {
public:
    explicit CMainPanelNaviTreeCtrl(CMainPanelNavi* pane, QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CMainPanelNavi* m_pPane;
};

} // namespace qvporthub
