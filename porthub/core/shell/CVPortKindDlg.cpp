#include "porthub/core/shell/CVPortKindDlg.h"

#include "common/text/qt/QtText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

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

void CCVPortKindDlg::accept()
{
    m_nKind = m_pKind->currentData().toInt();
    QDialog::accept();
}

} // namespace qvporthub
