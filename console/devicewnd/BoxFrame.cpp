/*
 * Stacks a gateway's tab view above a thin status bar with two labels, the view taking the height
 * that the bar leaves over.
 */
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
        // The panes are named 24900 and 24901, so a lookup by object name can tell them apart.
        m_panes[i]->setObjectName(QString::number(24900 + i));
        m_panes[i]->setFrameShape(QFrame::StyledPanel);
        // Half the bar each, whatever their texts: neither sets a minimum the frame must keep.
        m_panes[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        barLayout->addWidget(m_panes[i], 1);
    }
    layout->addWidget(bar);
}

} // namespace qvconsole
