/*
 * Shows one long text in a read-only, unwrapped edit that fills the dialog. ShowText can be called
 * again and replaces the previous text.
 */
#include "console/devicewnd/CVECatchDetailTxtWnd.h"

#include "common/text/qt/QtText.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qvconsole {

CCVECatchDetailTxtWnd::CCVECatchDetailTxtWnd(QWidget* parent) : QDialog(parent)
{
    setModal(false);
    setWindowTitle(qvtext::GbkToQString("异常记录捕捉详情"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pEdit = new QPlainTextEdit(this);
    m_pEdit->setReadOnly(true);
    m_pEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_pEdit);
    resize(640, 420);
}

void CCVECatchDetailTxtWnd::ShowText(const std::string& text)
{
    show();
    m_strText = text;
    // Only the displayed copy gets bare LF line ends; m_strText, and so Text(), keeps the bytes as
    // they were passed in.
    QString shown = qvtext::GbkToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_pEdit->setPlainText(shown);
}

} // namespace qvconsole
