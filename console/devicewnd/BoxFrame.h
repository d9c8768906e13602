#pragma once
// CBoxFrame: the MDI child of one gateway: its tab view above a status bar of two empty
// panes of half the width each.
#include <QWidget>

class QLabel;

namespace qvconsole {

class CBoxDoc;
class CBoxTabView;

class CBoxFrame : public QWidget {
public:
    explicit CBoxFrame(CBoxDoc& doc, QWidget* parent = nullptr);
    CBoxTabView* TabView() const { return m_pView; }

protected:

private:
    CBoxTabView* m_pView;
    QLabel* m_panes[2];
};

} // namespace qvconsole
