/*
 * Fills a grouped driver picker from the catalogue and copies the accepted driver to the caller's
 * record. Positions in m_lib.m_pDrivers tie the steps together: the constructor hands them to the
 * base dialog, and TakeChoice gets one back, so the catalogue must not be reordered while the
 * dialog is open.
 */
#include "console/fleet/IoDriverSelWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/model/IoDriverLib.h"

namespace qvconsole {

CIoDriverSelWnd::CIoDriverSelWnd(CIoDriver* out, QWidget* parent, TIoDriverLib* lib)
    : CDriverSelDlg(parent), m_pOut(out), m_lib(lib ? *lib : IoDriverLib())
{
    setWindowTitle(qvtext::GbkToQString("选择采集驱动"));
    if (!m_lib.m_bLoaded)
        m_lib.Load(IoDriverFolder());

    // Groups hold plain driver pointers, so this map turns a pointer back into its position.
    std::map<const CIoDriver*, int> indexOf;
    for (std::size_t i = 0; i < m_lib.m_pDrivers.size(); ++i)
        indexOf[m_lib.m_pDrivers[i].get()] = static_cast<int>(i);

    int preselect = -1;
    for (const auto& g : m_lib.m_pGroups) {
        QStandardItem* group = AddGroup(g->m_strName, false);
        for (const CIoDriver* d : g->m_lstDrivers) {
            const int index = indexOf[d];
            AddDriver(group, index, {d->m_strDesc, d->m_strName, d->m_strDesc, d->m_strCate});
            // The first match in group order wins, and case is ignored; without a match preselect
            // stays -1.
            if (preselect < 0 && m_pOut &&
                qvtext::CompareNoCase(d->m_strName.c_str(), m_pOut->m_strName.c_str()) == 0)
                preselect = index;
        }
    }
    FinishInit(preselect);
}

bool CIoDriverSelWnd::TakeChoice(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_lib.m_pDrivers.size())
        return false;
    const CIoDriver& d = *m_lib.m_pDrivers[static_cast<std::size_t>(index)];
    // Exact comparison: only this spelling names the built-in protocol.
    if (d.m_strName == kBuiltInDriver) {
        qvsys::QvMessageBox("此协议为内置协议,请在内置采集通道下定义设备!", "提示", qvsys::MB_OK, this);
        return false;
    }
    // Writes through m_pOut, so this point must not be reached in a browse-only dialog.
    TIoDriverLib::CopyChoice(d, *m_pOut);
    return true;
}

} // namespace qvconsole
