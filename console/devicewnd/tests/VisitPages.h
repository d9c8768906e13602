#pragma once
// Shows each page of a device window in turn, as a user clicking through its tabs does.
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxTabView.h"

#include <QCoreApplication>
#include <QTabWidget>

namespace qvtest {

inline void VisitEveryPage(const qvconsole::CBoxDoc& doc)
{
    QTabWidget* tabs = doc.m_pTabView->Tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }
}

} // namespace qvtest
