#include "console/devicewnd/BoxFormCJ.h"

#include "common/text/qt/QtText.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/model/XBox.h"

#include <QMenu>

namespace qvconsole {

CBoxFormCJ::CBoxFormCJ(CBoxDoc& doc, QWidget* parent) : CBoxFormMM(doc, parent) {}

QMenu* CBoxFormCJ::BuildContextMenu()
{
    QMenu* menu = CBoxFormMM::BuildContextMenu();
    menu->addSeparator();
    menu->addAction(qvtext::GbkToQString("清空"))->setData(int(kIdClear));
    return menu;
}

void CBoxFormCJ::OnCommand(int id)
{
    if (id == kIdClear)
        ClearRecords();
    else
        CBoxFormMM::OnCommand(id);
}

void CBoxFormCJ::ClearRecords()
{
    Box().ClearMaintRecords();
    m_pModel->Clear();
}

} // namespace qvconsole
