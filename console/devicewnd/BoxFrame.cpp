#include "console/devicewnd/BoxFrame.h"

#include "console/devicewnd/BoxTabView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qvconsole {

CBoxFrame::CBoxFrame(CBoxDoc& doc, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pView = new CBoxTabView(doc, this);
    layout->addWidget(m_pView, 1);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("1001"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 1, 2, 1);
    for (int i = 0; i < 2; ++i) {
        m_panes[i] = new QLabel(bar);
        m_panes[i]->setObjectName(QString::number(24900 + i));
        m_panes[i]->setFrameShape(QFrame::StyledPanel);
        barLayout->addWidget(m_panes[i], 1);
    }
    layout->addWidget(bar);
}

void CBoxFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QLabel* pane : m_panes)
        pane->setMinimumWidth(width() / 2 - 4);
}

} // namespace qvconsole
