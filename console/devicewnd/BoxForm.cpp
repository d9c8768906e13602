#include "console/devicewnd/BoxForm.h"

#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"

namespace qvconsole {

CBoxForm::CBoxForm(CBoxDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {}

CBoxForm::~CBoxForm() = default;

CXBox& CBoxForm::Box() const
{
    return *m_doc.m_pBox;
}

void CBoxForm::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    // The window is closing (its pages wait for a dialog's loop to return): the gateway is let go.
    if (!m_doc.m_pBox)
        return;
    if (code == WM_BOX_DATA)
        OnBoxData(wParam, lParam);
    else
        OnPageMessage(code, wParam, lParam);
}

CRMClientWnd* CBoxForm::Link()
{
    return DeviceWndLink();
}

CRMClientWnd* CBoxForm::ConnectedLink()
{
    CRMClientWnd* link = Link();
    if (!link || !link->IsConnected())
        return nullptr;
    return link;
}

} // namespace qvconsole
