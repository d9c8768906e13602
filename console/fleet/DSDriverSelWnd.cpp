/*
 * Offers the forwarding drivers of a library as a grouped tree and copies the chosen one into the
 * caller's driver. The position of a driver in m_pDrivers is its identity: the constructor gives
 * it to the tree, and TakeChoice gets it back.
 */
#include "console/fleet/DSDriverSelWnd.h"

#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/model/DSDriverLib.h"

namespace qvconsole {

CDSDriverSelWnd::CDSDriverSelWnd(CDSDriver* out, QWidget* parent, TDSDriverLib* lib)
    : CDriverSelDlg(parent), m_pOut(out), m_lib(lib ? *lib : DSDriverLib())
{
    setWindowTitle(qvtext::GbkToQString("选择转发驱动"));
    if (!m_lib.m_bLoaded)
        m_lib.Load(DSDriverFolder());

    // Groups hold bare pointers, so this map finds their positions. Each grouped driver must also
    // be in m_pDrivers, since an unknown pointer would read as 0.
    std::map<const CDSDriver*, int> indexOf;
    for (std::size_t i = 0; i < m_lib.m_pDrivers.size(); ++i)
        indexOf[m_lib.m_pDrivers[i].get()] = static_cast<int>(i);

    int preselect = -1;
    for (const auto& g : m_lib.m_pGroups) {
        QStandardItem* group = AddGroup(g->m_strName, true);
        for (const CDSDriver* d : g->m_lstDrivers) {
            const int index = indexOf[d];
            AddDriver(group, index, {d->m_strFact, d->m_strName, d->m_strDesc, d->m_strCate});
            // The first name match wins, in any case of letters; -1 means no preselection.
            if (preselect < 0 && m_pOut &&
                qvtext::CompareNoCase(d->m_strName.c_str(), m_pOut->m_strName.c_str()) == 0)
                preselect = index;
        }
    }
    FinishInit(preselect);
}

bool CDSDriverSelWnd::TakeChoice(int index)
{
    // An index outside the library is refused and the caller's driver stays untouched.
    if (index < 0 || static_cast<std::size_t>(index) >= m_lib.m_pDrivers.size())
        return false;
    TDSDriverLib::CopyChoice(*m_lib.m_pDrivers[static_cast<std::size_t>(index)], *m_pOut);
    return true;
}

} // namespace qvconsole
