/*
 * Builds a small window around one text box, filled in the constructor with a fixed explanation of
 * EID groups, and hands the box's text back as GBK.
 */
#include "console/fleet/DlgASXEIDHelp.h"

#include "common/text/qt/QtText.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qvconsole {

CDlgASXEIDHelp::CDlgASXEIDHelp(QWidget* parent) : QDialog(parent), m_pText(new QPlainTextEdit(this))
{
    setWindowTitle(qvtext::GbkToQString("何谓EID"));
    m_pText->setObjectName(QStringLiteral("1034"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pText);
    std::string text;
    for (const char* line : {"EID组 是Halvex平台内一种按用户分组的对象, 她代表着一个独立的企业应用。",
                             "使用Halvex系统, 你需要首先申请一个EID,EID自带了权限系统,有内置默认的习惯管理员账号Admin.",
                             "每个EID可设置多个绑定码,网关设备使用该EID所属的绑定码之一,当网关设备登录系统后,即可自动归属到该EID中。",
                             "EID中的Admin账号可二次分配网关设备到EID的其他账号中。"})
        text += std::string(line) + "\r\n";
    m_pText->setPlainText(qvtext::GbkToQString(text));
    resize(560, 240);
}

std::string CDlgASXEIDHelp::Text() const
{
    // Qt joins the lines with a single line feed, so the result does not hold the CR LF pairs the
    // constructor put between them.
    return qvtext::QStringToGbk(m_pText->toPlainText());
}

} // namespace qvconsole
