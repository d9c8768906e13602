/*
 * Fetches a gateway's IO devices, then the parameters of the chosen one, and shows them in a
 * table. Each request goes out after a link check, and the answers are left in the box object,
 * from where OnBoxData picks them up. The device list must be loaded first, because a parameter
 * reply is matched by name to an entry of m_ieds. The combo box holds indexes into that same
 * vector, so the two are rebuilt together.
 */
#include "console/devicewnd/BoxFormPSet.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace qvconsole {

namespace {
// Bounds the body of one request; a text that does not fit is dropped whole in SendRequest.
constexpr int kRequestBufferSize = 10240;
}

CBoxFormPSet::CBoxFormPSet(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(qvtext::GbkToQString("IO采集设备列表:"), this));
    m_pCombo = new QComboBox(this);
    m_pCombo->setMinimumContentsLength(30);
    top->addWidget(m_pCombo);
    auto* refresh = new QPushButton(qvtext::GbkToQString("刷新"), this);
    top->addWidget(refresh);
    top->addStretch(1);
    layout->addLayout(top);
    m_pModel = new CDiagRowsModel(
        {{"参数", 120}, {"描述", 200}, {"值", 120}, {"品质", 60}, {"时间戳", 220, EColumnText::StampMs}}, this);
    m_pList = m_pModel->MakeView(this, false);
    layout->addWidget(m_pList, 1);
    connect(refresh, &QPushButton::clicked, this, [this] { RefreshIedList(); });
    connect(m_pCombo, &QComboBox::activated, this, [this](int) { OnIedChange(); });
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint&) {
        RunCommandMenu(BuildContextMenu(), [this](int id) {
            if (id == kIdQuery)
                QueryParams();
        });
    });
}

QMenu* CBoxFormPSet::BuildContextMenu()
{
    return MakeItemMenu(this, {{kIdQuery, "查询"}});
}

// Tells a missing link from one that exists but is not connected, with a message for each. Callers
// stop on false, before any request is built.
bool CBoxFormPSet::CheckLink()
{
    CRMClientWnd* link = Link();
    if (!link) {
        qvsys::QvMessageBox("通讯异常!", "提示", qvsys::MB_OK, this);
        return false;
    }
    if (!link->IsConnected()) {
        qvsys::QvMessageBox("通讯中断!", "提示", qvsys::MB_OK, this);
        return false;
    }
    return true;
}

// Uses Link() without a null check, so callers must have passed CheckLink first.
void CBoxFormPSet::SendRequest(std::int32_t kind, const std::string& text)
{
    qvwire::CBinArchive ar(kRequestBufferSize);
    ar.WriteString(text);
    if (ar.HasOverflow())
        return; // never sent cut
    // The body is a view, not a copy, so the archive has to stay alive until SendKMsg returns.
    const std::string_view body = ar.Payload();
    Link()->SendKMsg(Box().m_strSN, 0, 0, {}, kind, 0, 0, {}, body.data(),
                     static_cast<std::int32_t>(body.size()));
}

void CBoxFormPSet::RefreshIedList()
{
    if (!CheckLink())
        return;
    SendRequest(KMSG_FETCH_IOIED_LIST, {});
}

// Goes from the combo row to its item data and from there to m_ieds: the third device carries 2
// and gives m_ieds[2]. The result is null when nothing is chosen or the index is out of range. The
// pointer is good only until LoadIedList replaces the vector.
TIoIed* CBoxFormPSet::SelectedIed()
{
    const int index = m_pCombo->currentIndex();
    if (index < 0)
        return nullptr;
    const int ied = m_pCombo->itemData(index).toInt();
    if (ied < 0 || ied >= static_cast<int>(m_ieds.size()))
        return nullptr;
    return &m_ieds[static_cast<std::size_t>(ied)];
}

void CBoxFormPSet::QueryParams()
{
    if (!CheckLink())
        return;
    if (m_pCombo->currentIndex() < 0) {
        qvsys::QvMessageBox("请选择设备!", "提示", qvsys::MB_OK, this);
        return;
    }
    const TIoIed* ied = SelectedIed();
    if (!ied) {
        qvsys::QvMessageBox("参数异常!", "提示", qvsys::MB_OK, this);
        return;
    }
    SendRequest(KMSG_FETCH_IOIED_PARAMS, ied->name);
}

void CBoxFormPSet::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (wParam != static_cast<qvsys::WPARAM>(BOXPAGE_PSET))
        return;
    if (lParam == 0)
        LoadIedList();
    else if (lParam == 1)
        TakeParamReplies();
}

void CBoxFormPSet::LoadIedList()
{
    m_pCombo->clear();
    m_ieds = TIoIed::ParseList(Box().m_strPSetList);
    // The item data is the vector index that SelectedIed reads back; the visible text is never
    // parsed.
    for (std::size_t i = 0; i < m_ieds.size(); ++i)
        m_pCombo->addItem(qvtext::GbkToQString(m_ieds[i].name + " " + m_ieds[i].desc), static_cast<int>(i));
    // QComboBox emits activated for a user's choice only, so selecting the first device here does
    // not run OnIedChange.
    if (!m_ieds.empty())
        m_pCombo->setCurrentIndex(0);
}

TIoIed* CBoxFormPSet::FindIed(const std::string& name)
{
    for (TIoIed& ied : m_ieds)
        if (qvtext::CompareNoCase(ied.name.c_str(), name.c_str()) == 0)
            return &ied;
    return nullptr;
}

// Parses each queued reply into the device it names, so that parameters of a device not on display
// are kept and appear once it is chosen. Null or empty replies are skipped, and a name not in
// m_ieds is passed over.
void CBoxFormPSet::TakeParamReplies()
{
    TIoIed* last = nullptr;
    for (const auto& reply : Box().m_lstPSetReplies) {
        if (!reply || reply->m_data.empty())
            continue;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, reply->m_data.data(), reply->DataLength());
        std::string name, json;
        // The name comes before the JSON in the body, so the two reads must stay in this order.
        ar.ReadString(name);
        ar.ReadString(json);
        last = FindIed(name);
        if (last) {
            last->paramJson = std::move(json);
            last->ParseParams();
        }
    }
    // Empties the queue so that the next notice does not parse the same replies again.
    Box().m_lstPSetReplies.clear();
    // Comparing addresses is enough, since both pointers refer to elements of m_ieds, which this
    // method does not resize.
    if (last && last == SelectedIed())
        ShowParams(*last);
}

void CBoxFormPSet::OnIedChange()
{
    if (const TIoIed* ied = SelectedIed())
        ShowParams(*ied);
}

void CBoxFormPSet::ShowParams(const TIoIed& ied)
{
    std::vector<CDiagRowsModel::Row> rows;
    for (const TIoIedParam& p : ied.params)
        rows.push_back({p.tag, p.dsc, p.val, qvtext::FormatStdString("%d", p.vq), qvtext::TimeToTextMs(p.ts, 0)});
    m_pModel->SetRows(std::move(rows));
}

} // namespace qvconsole
