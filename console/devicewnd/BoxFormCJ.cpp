/*
 * Adds a clear command to the maintenance page it derives from; other commands still go to the
 * base class.
 */
#include "console/devicewnd/BoxFormCJ.h"

#include "common/text/qt/QtText.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/RecordRowsModel.h"
#include "console/model/XBox.h"

#include <QMenu>

namespace qvconsole {

CBoxFormCJ::CBoxFormCJ(CBoxDoc& doc, QWidget* parent) : CBoxFormMM(doc, parent) {}

QMenu* CBoxFormCJ::BuildContextMenu()
{
    QMenu* menu = CBoxFormMM::BuildContextMenu();
    AddMenuItems(*menu, {{0, ""}, {kIdClear, "清空"}});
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
    // The box's records go as well as the rows, so a page created later does not list them again.
    Box().ClearMaintRecords();
    m_pModel->Clear();
}

} // namespace qvconsole
