#include "porthub/core/shell/CVPortKindDlg.h"

#include "common/text/qt/QtText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QRect>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace qvporthub {

namespace {

struct TKindItem {
    const char* text;
    std::int32_t kind;
};

constexpr TKindItem kKinds[] = {
    {"串口", 0}, {"虚拟网卡(Orvane)", 7}, {"TCPClient", 1},
    {"UDP", 2},  {"Can", 3},              {"TCP网页短连接", 4},
};

} // namespace

CCVPortKindDlg::CCVPortKindDlg(int /*reserved*/, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(qvtext::GbkToQString(kTitle));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pKind = new QComboBox(this);
    m_pKind->setObjectName(QString::number(kIdKind));
    for (const TKindItem& item : kKinds)
        m_pKind->addItem(qvtext::GbkToQString(item.text), item.kind);
    m_pKind->setCurrentIndex(1);
    form->addRow(qvtext::GbkToQString("请选择:"), m_pKind);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CCVPortKindDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt centres a dialog over its parent window, visible or not: over the hidden frame that
    // is where the frame would be, away from the middle of the screen.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (event->spontaneous() || !owner || owner->isVisible())
        return;
    if (const QScreen* where = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
        // Not a position of the user's: a later show places it again.
        setAttribute(Qt::WA_Moved, false);
    }
}

void CCVPortKindDlg::accept()
{
    m_nKind = m_pKind->currentData().toInt();
    QDialog::accept();
}

} // namespace qvporthub
