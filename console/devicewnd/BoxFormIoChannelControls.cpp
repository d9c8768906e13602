// The controls of the channel monitor page, its context menu and its default seams.
#include "console/devicewnd/BoxFormIoChannel.h"
#include "common/text/TimeText.h"

#include "common/text/qt/QtText.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/KeyedRowsModel.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qvconsole {

namespace {

// Literals are GBK bytes, so they must pass through this conversion before Qt gets them.
QString Q(const char* gbk)
{
    return qvtext::GbkToQString(gbk);
}

} // namespace

// Creates the controls as children of the page, so Qt deletes them with it. Also installs the
// default save dialog and clipboard, which SetPathChooser and SetClipboardWriter can replace
// afterwards.
void CBoxFormIoChannel::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* row1 = new QHBoxLayout;
    m_pRefresh = new QPushButton(Q("刷新通道列表"), this);
    m_pCombo = new QComboBox(this);
    m_pCombo->setMinimumWidth(260);
    m_pQuery = new QPushButton(Q("查询(刷新)"), this);
    m_pRecord = new QPushButton(Q("开始记录"), this);
    row1->addWidget(m_pRefresh);
    row1->addWidget(m_pCombo);
    row1->addWidget(m_pQuery);
    row1->addStretch(1);
    row1->addWidget(m_pRecord);
    layout->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    m_pBlank = new QCheckBox(Q("添加空格"), this);
    m_pFilterCheck = new QCheckBox(Q("包含字符:"), this);
    m_pFilterText = new QLineEdit(this);
    m_pApply = new QPushButton(Q("应用"), this);
    m_pPollCheck = new QCheckBox(Q("定时刷新"), this);
    m_pInterval = new QLineEdit(this);
    m_pInterval->setMaximumWidth(60);
    m_pCounters = new QLineEdit(this);
    m_pCounters->setReadOnly(true);
    m_pCounters->setMaximumWidth(180);
    row2->addWidget(m_pBlank);
    row2->addWidget(m_pFilterCheck);
    row2->addWidget(m_pFilterText);
    row2->addWidget(m_pApply);
    row2->addWidget(m_pPollCheck);
    row2->addWidget(m_pInterval);
    row2->addWidget(new QLabel(Q("(秒 5秒以上有效)"), this));
    row2->addWidget(m_pCounters);
    row2->addStretch(1);
    layout->addLayout(row2);

    // The column order is the order in which ShowMessage fills a row; change both together.
    m_pModel = new CKeyedRowsModel({{"时间", 150, EColumnText::StampMs}, {"通道", 90}, {"方向", 64}, {"描述", 128}, {"内容", 512}}, this);
    m_pList = m_pModel->MakeView(this, true);
    layout->addWidget(m_pList, 1);

    connect(m_pRefresh, &QPushButton::clicked, this, [this] { OnCommand(kIdRefreshList); });
    connect(m_pQuery, &QPushButton::clicked, this, [this] { OnCommand(kIdQuery); });
    connect(m_pRecord, &QPushButton::clicked, this, [this] { OnCommand(kIdRecord); });
    connect(m_pApply, &QPushButton::clicked, this, [this] { OnCommand(kIdApply); });
    // clicked, unlike toggled, is not emitted by setChecked, which is why SetChecked runs no
    // handler.
    connect(m_pFilterCheck, &QCheckBox::clicked, this, [this] { OnCommand(kIdFilterCheck); });
    connect(m_pPollCheck, &QCheckBox::clicked, this, [this] { OnCommand(kIdPollCheck); });
    // activated reports only a choice made by the user. Clearing and refilling the combo in
    // FillChannelCombo therefore does not run the selection handler.
    connect(m_pCombo, &QComboBox::activated, this, [this] { OnCbnSelchangeComboChannels(); });
    connect(m_pList, &QTableView::customContextMenuRequested, this, [this](const QPoint&) {
        RunCommandMenu(BuildContextMenu(), [this](int id) { OnCommand(id); });
    });

    m_chooser = [](QWidget* parent, const std::string& proposed) -> std::optional<std::filesystem::path> {
        // Qt's save dialog asks before overwriting and leaves the current folder alone.
        QString selected;
        const QString file = QFileDialog::getSaveFileName(
            parent, QString(), qvtext::GbkToQString(proposed),
            QStringLiteral("Packet Data File (*.pkt);;All Files (*.*)"), &selected);
        if (file.isEmpty())
            return std::nullopt;
        std::filesystem::path path(file.toStdString());
        // The dialog may return a bare name. With the packet filter selected "cap" becomes
        // "cap.pkt", while "cap.txt" or a name chosen under "All Files" is kept as typed.
        if (!path.has_extension() && selected.startsWith(QStringLiteral("Packet")))
            path += ".pkt";
        return path;
    };
    m_clipboard = [](const std::string& gbk) {
        if (QClipboard* clip = QGuiApplication::clipboard())
            clip->setText(qvtext::GbkToQString(gbk));
    };
}

QMenu* CBoxFormIoChannel::BuildContextMenu()
{
    // The item ids are those OnCommand switches on, so the chosen id is passed on without
    // translation.
    return MakeItemMenu(this, {{kIdClear, "清空"}, {kIdSave, "保存报文"}, {kIdCopy, "复制报文"}});
}

// Changes just the text shown. A new filter text counts after kIdApply or kIdFilterCheck is run, a
// new interval when polling next reads the edit. Ids not listed are ignored.
void CBoxFormIoChannel::SetControlText(int id, const std::string& text)
{
    const QString q = qvtext::GbkToQString(text);
    switch (id) {
    case kIdFilterText: m_pFilterText->setText(q); break;
    case kIdInterval: m_pInterval->setText(q); break;
    case kIdCounters: m_pCounters->setText(q); break;
    case kIdRecord: m_pRecord->setText(q); break;
    default: break;
    }
}

// Returns GBK, the encoding the page's strings use, so the filter text can be searched for in a
// dump directly. The combo can be read here but not set through SetControlText; unknown ids give
// an empty string.
std::string CBoxFormIoChannel::ControlText(int id) const
{
    switch (id) {
    case kIdFilterText: return qvtext::QStringToGbk(m_pFilterText->text());
    case kIdInterval: return qvtext::QStringToGbk(m_pInterval->text());
    case kIdCounters: return qvtext::QStringToGbk(m_pCounters->text());
    case kIdRecord: return qvtext::QStringToGbk(m_pRecord->text());
    case kIdCombo: return qvtext::QStringToGbk(m_pCombo->currentText());
    default: return {};
    }
}

// To get the effect of a click, OnCommand has to be called with the same id afterwards; for the
// blank option the next dump simply reads the new state.
void CBoxFormIoChannel::SetChecked(int id, bool on)
{
    switch (id) {
    case kIdBlank: m_pBlank->setChecked(on); break;
    case kIdFilterCheck: m_pFilterCheck->setChecked(on); break;
    case kIdPollCheck: m_pPollCheck->setChecked(on); break;
    default: break;
    }
}

// Only the filter edit and its apply button are ever disabled by the page, so other ids, unknown
// ones included, report true.
bool CBoxFormIoChannel::IsControlEnabled(int id) const
{
    switch (id) {
    case kIdFilterText: return m_pFilterText->isEnabled();
    case kIdApply: return m_pApply->isEnabled();
    default: return true;
    }
}

void CBoxFormIoChannel::SelectComboItem(int index)
{
    m_pCombo->setCurrentIndex(index);
    // Called by hand because setCurrentIndex does not emit activated. An index outside the list
    // leaves the combo without a selection, and the handler then returns without changing the
    // channel.
    OnCbnSelchangeComboChannels();
}

int CBoxFormIoChannel::ComboCount() const
{
    return m_pCombo->count();
}

std::string CBoxFormIoChannel::ComboText(int index) const
{
    // An index outside the list gives an empty string.
    return qvtext::QStringToGbk(m_pCombo->itemText(index));
}

} // namespace qvconsole
