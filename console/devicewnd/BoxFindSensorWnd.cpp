/*
 * Takes a search text and passes it, converted to GBK, to the handler given at construction. The
 * dialog is modeless and is hidden rather than destroyed, so the last text is still there when it
 * is shown again.
 */
#include "console/devicewnd/BoxFindSensorWnd.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "common/text/qt/QtText.h"

namespace qvconsole {

using qvtext::GbkToQString;

CBoxFindSensorWnd::CBoxFindSensorWnd(FindHandler onFind, QWidget* parent)
    : QDialog(parent), m_onFind(std::move(onFind)), m_pText(new QLineEdit(this)),
      m_pBy(new QComboBox(this))
{
    setWindowTitle(GbkToQString("搜索测点"));
    setModal(false);
    m_pBy->addItem(GbkToQString("按名称"));
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(GbkToQString("确定"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(GbkToQString("取消"), QDialogButtonBox::RejectRole);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* form = new QFormLayout(this);
    form->addRow(m_pBy, m_pText);
    form->addRow(buttons);
}

// Centres the dialog on the parent's top-level window at each show. For a parent window at 0,0 of
// 1000 x 600 and a dialog of 300 x 100, the centres 499,299 and 149,49 put it at 350,250.
void CBoxFindSensorWnd::showEvent(QShowEvent* event)
{
    m_pBy->setCurrentIndex(0);
    if (parentWidget()) {
        const QRect outer = parentWidget()->window()->geometry();
        move(outer.center() - rect().center());
    }
    QDialog::showEvent(event);
}

void CBoxFindSensorWnd::OnOK()
{
    // Calling an empty std::function would throw, so without a handler the dialog just hides.
    if (m_onFind)
        m_onFind(qvtext::QStringToGbk(m_pText->text()));
    hide();
}

void CBoxFindSensorWnd::OnCancel()
{
    // Must stay hide(): reject() is overridden to call OnCancel, so calling it here would recurse
    // without end.
    hide();
}

void CBoxFindSensorWnd::SetText(const std::string& gbk)
{
    m_pText->setText(GbkToQString(gbk));
}

} // namespace qvconsole
