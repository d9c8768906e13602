/*
 * Gives dialogs a lifetime independent of being open: closing, Esc and reject all end in hide, and
 * the object survives.
 */
#include "console/fleet/FleetWnd.h"

#include "common/text/qt/QtText.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace qvconsole {

CFleetWnd::CFleetWnd(int templateId, const std::string& caption, QWidget* parent)
    : QDialog(parent), m_nTemplateId(templateId)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);
    setWindowTitle(qvtext::GbkToQString(caption));
    // Passing this installs the layout on the dialog, where derived windows fetch it.
    new QVBoxLayout(this);
}

std::string CFleetWnd::Caption() const
{
    return qvtext::QStringToGbk(windowTitle());
}

void CFleetWnd::closeEvent(QCloseEvent* event)
{
    hide();
    event->accept();
}

void CFleetWnd::reject()
{
    hide();
}

} // namespace qvconsole
