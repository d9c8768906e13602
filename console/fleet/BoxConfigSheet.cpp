/*
 * Edits a gateway's settings on a working record and sends them only after OK. RunBoxConfigSheet
 * fills the record from the gateway's stored JSON, the page shows it and writes the input back in
 * OnApply, and the sheet closes as accepted only after that. The record is then turned into JSON
 * and sent, so a cancelled sheet changes nothing. Record and page share one object by pointer,
 * which makes their order of creation matter.
 */
#include "console/fleet/BoxConfigSheet.h"

#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ModalRunner.h"
#include "common/ui/WindowFit.h"
#include "console/fleet/FleetHost.h"
#include "console/model/BoxCfgParam.h"
#include "console/model/XBox.h"
#include "console/platform/RMClientWnd.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;

CBoxConfigPageFunc::CBoxConfigPageFunc(TBoxCfgParam* record, CXBox* box) : m_pBox(box), m_pRecord(record)
{
    auto* layout = new QVBoxLayout(this);
    m_pNoClock = new QCheckBox(GbkToQString("禁止平台对时"), this);
    m_pAlias = new QLineEdit(this);
    auto* form = new QFormLayout;
    form->addRow(GbkToQString("设备别名:"), m_pAlias);
    layout->addWidget(m_pNoClock);
    layout->addLayout(form);
    for (const char* note : {"注意:本窗口功有调整,如果看见这行字，请确保服务器版本升级到 1.3.0.20 以上.",
                             "注意:有效字符:Aa-Zz,0-9,中划线,下划线,汉字等，不能有双引号，大中括号等特殊字字符"}) {
        auto* label = new QLabel(GbkToQString(note), this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_pNoClock->setChecked((m_pRecord->m_dwRxFlags & 1) != 0);
    // With alias editing off the field stays empty and disabled, and OnApply then leaves the
    // record's alias as it was loaded.
    if (m_bAliasEditable)
        m_pAlias->setText(GbkToQString(m_pRecord->m_strAlias));
    m_pAlias->setEnabled(m_bAliasEditable != 0);
}

bool CBoxConfigPageFunc::OnApply()
{
    m_pRecord->m_dwRxFlags = m_pNoClock->isChecked() ? 1 : 0;
    // The record holds GBK text, so the Qt string is converted before its ends are trimmed.
    if (m_bAliasEditable)
        m_pRecord->m_strAlias = qvtext::TrimStdString(qvtext::QStringToGbk(m_pAlias->text()));
    return true;
}

CBoxConfigSheet::CBoxConfigSheet(const std::string& caption, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(GbkToQString(caption));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(GbkToQString("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(GbkToQString("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOk(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The buttons are the only item in the layout until AddPage puts the page above them.
    layout->addWidget(buttons);
    // The title names the gateway: the sheet is made wide enough to show it whole.
    resize(qvui::TitleFitWidth(*this), height());
}

// Takes over a page created without a parent: as a child of the sheet it is deleted with it. The
// cast relies on the QVBoxLayout installed by the constructor. Only the page added last is applied
// on OK.
void CBoxConfigSheet::AddPage(CBoxConfigPageFunc* page)
{
    m_pPage = page;
    page->setParent(this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, page);
}

// The page is applied before accept, because the caller reads the record as soon as the modal run
// ends. A page that returns false keeps the sheet open.
void CBoxConfigSheet::OnOk()
{
    if (m_pPage && !m_pPage->OnApply())
        return;
    accept();
}

void RunBoxConfigSheet(CXBox& box, QWidget* parent)
{
    // Declared before the sheet, so it outlives the page that holds a pointer to it.
    TBoxCfgParam record(&box);
    bool changed = false;
    TBoxCfgParam::FromJson(changed, box.m_strCfgJson, record);
    // The SN is kept: the gateway may leave the list while the sheet is open.
    const std::string sn = box.m_strSN;
    // Copied for the same reason as the SN; once the sheet has closed, the gateway object is not
    // read again.
    const std::int32_t version = box.m_nLver;
    CBoxConfigSheet sheet(qvtext::FormatStdString("功能配置 %s %s", box.m_strName.c_str(), box.m_strDesc.c_str()),
                          parent);
    sheet.AddPage(new CBoxConfigPageFunc(&record, &box));
    if (qvui::RunModal(sheet) != QDialog::Accepted)
        return;
    std::string json;
    record.SaveJson(json);
    if (CRMClientWnd* link = FleetHost().RMClient())
        ReportFleetSend(link->SendBoxDescUpdate(sn, version, 6, json), parent);
}

} // namespace qvconsole
