/*
 * Runs the channel monitoring page: user commands go out as messages over the gateway's link, and
 * answers come back through OnBoxData, which either replaces the page's channel list or takes over
 * the packets of the chosen channel. Packets live in m_kept under growing ids; the table rows
 * carry the same ids, so rows can be cleared and rebuilt by ShowMessage while the packets stay.
 * ShowMessage is also where the filter and a running recording act on a packet. m_pCurrent points
 * into m_channels, so replacing that list must be followed by FillChannelCombo, which drops the
 * pointer.
 */
#include "console/devicewnd/BoxFormIoChannel.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/Gbk.h"
#include "common/text/GbkScan.h"
#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/ChannelCaptureWriter.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/KeyedRowsModel.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <cstdlib>

namespace qvconsole {

namespace {

constexpr const char* kTip = "提示";

// The size comes from the buffer itself, so a reported m_nLength larger than m_pData cannot make
// the dump read past its end. m_nLength serves only as a switch: zero or negative gives an empty
// length.
std::uint32_t DumpLength(const CXBoxIoChannelMsg& msg)
{
    return msg.m_nLength > 0 ? static_cast<std::uint32_t>(msg.m_pData.size()) : 0;
}

// The same packet yields different text depending on limit and blank, which matters because the
// filter searches this text, not the raw bytes.
std::string Dump(const CXBoxIoChannelMsg& msg, std::uint32_t limit, bool blank)
{
    return qvtext::FormatHexBytes(DumpLength(msg), msg.m_pData.data(), limit, blank);
}

std::string TimeText(const CXBoxIoChannelMsg& msg)
{
    return qvtext::TimeToTextMs(msg.m_tmTime, msg.m_wMs);
}

} // namespace

CBoxFormIoChannel::CBoxFormIoChannel(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    // Must come first: the control pointers and m_pModel are null until it has run.
    BuildControls();
    m_pCombo->addItem(QStringLiteral("---"), -1);
    m_pCombo->setCurrentIndex(0);
    m_pFilterText->setEnabled(false);
    m_pApply->setEnabled(false);
    m_pInterval->setText(QStringLiteral("10"));
    // The check box starts unchecked, so this takes the stopping branch and only puts "Q:0 A:0" in
    // the counter box.
    OnPollCheck();
}

CBoxFormIoChannel::~CBoxFormIoChannel()
{
    // Timers go first so that no tick can find the page with its recorder or packets already
    // released.
    KillAllTimers();
    m_pRecorder.reset();
    m_kept.clear();
}

void CBoxFormIoChannel::OnCommand(int id)
{
    switch (id) {
    case kIdRefreshList: RefreshChannelList(); break;
    case kIdQuery: QueryChannel(); break;
    case kIdRecord: OnRecord(); break;
    case kIdFilterCheck: OnFilterCheck(); break;
    case kIdApply: OnApplyFilter(); break;
    case kIdPollCheck: OnPollCheck(); break;
    case kIdClear: ClearMessages(); break;
    case kIdSave: SaveMessages(); break;
    case kIdCopy: CopyMessages(); break;
    case kIdECatchOn:
    case kIdECatchOff: SendECatchCommand(id); break;
    default: break;
    }
}

CRMClientWnd* CBoxFormIoChannel::CheckLink()
{
    CRMClientWnd* link = Link();
    if (!link) {
        qvsys::QvMessageBox("通讯异常!", kTip, qvsys::MB_OK, this);
        return nullptr;
    }
    if (!link->IsConnected()) {
        qvsys::QvMessageBox("通讯中断!", kTip, qvsys::MB_OK, this);
        return nullptr;
    }
    return link;
}

// Combo item 0 is the "---" placeholder; the other items store their position in m_channels as
// item data. Both the item index and the stored position are checked, so no selection (-1), the
// placeholder or a stale position gives null.
CXBoxIoChannel* CBoxFormIoChannel::ComboChannel(int index) const
{
    if (index < 1 || index >= m_pCombo->count())
        return nullptr;
    const int at = m_pCombo->itemData(index).toInt();
    if (at < 0 || at >= static_cast<int>(m_channels.m_arrChannels.size()))
        return nullptr;
    return m_channels.m_arrChannels[static_cast<std::size_t>(at)].get();
}

// Shows one of two messages: nothing chosen (index below 1), or an item whose stored position
// matches no channel. Callers just stop on null, since the user has already been told.
CXBoxIoChannel* CBoxFormIoChannel::CheckedComboChannel()
{
    const int index = m_pCombo->currentIndex();
    if (index < 1) {
        qvsys::QvMessageBox("请选择通道对象!", kTip, qvsys::MB_OK, this);
        return nullptr;
    }
    CXBoxIoChannel* channel = ComboChannel(index);
    if (!channel)
        qvsys::QvMessageBox("通道选择内部参数错误!", kTip, qvsys::MB_OK, this);
    return channel;
}

// A channel is identified by its kind and name together, the same pair OnBoxData uses to look it
// up in the gateway's manager.
void CBoxFormIoChannel::SendChannelMsg(CRMClientWnd& link, std::int32_t kind, std::int32_t param,
                                       const CXBoxIoChannel& channel)
{
    link.SendKMsg(Box().m_strSN, 0, 0, {}, kind, param, channel.m_nKind, channel.m_strName, nullptr, 0);
}

void CBoxFormIoChannel::RefreshChannelList()
{
    if (CRMClientWnd* link = CheckLink())
        link->SendKMsg(Box().m_strSN, 0, 0, {}, KMSG_FETCH_CHANNEL_LIST, 0, 0, {}, nullptr, 0);
}

// A query by hand is not counted in m_nQ, while its answer does raise m_nA, so A may run ahead of
// Q.
void CBoxFormIoChannel::QueryChannel()
{
    CRMClientWnd* link = CheckLink();
    if (!link)
        return;
    if (CXBoxIoChannel* channel = CheckedComboChannel())
        SendChannelMsg(*link, KMSG_FETCH_CHANNEL_MSG, 1, *channel);
}

void CBoxFormIoChannel::SendECatchCommand(int id)
{
    // Without this check any foreign id would go out as parameter 2, the value for switching off.
    if (id != kIdECatchOn && id != kIdECatchOff)
        return;
    CRMClientWnd* link = CheckLink();
    if (!link)
        return;
    if (CXBoxIoChannel* channel = CheckedComboChannel())
        SendChannelMsg(*link, KMSG_ECATCH_CMD, id == kIdECatchOn ? 1 : 2, *channel);
}

void CBoxFormIoChannel::FillChannelCombo()
{
    // m_pCurrent pointed into the list that was just replaced. Until the user picks a channel
    // again, packet notices are ignored and polls send nothing.
    m_pCurrent = nullptr;
    m_pCombo->clear();
    m_pCombo->addItem(QStringLiteral("---"), -1);
    for (std::size_t i = 0; i < m_channels.m_arrChannels.size(); ++i) {
        const CXBoxIoChannel& ch = *m_channels.m_arrChannels[i];
        const std::string text =
            std::string(ch.m_nKind == 0 ? "[采集]:" : "[转发]:") + ch.m_strDesc + " -" + ch.m_strName;
        // The position in m_arrChannels travels with the item; ComboChannel turns it back into the
        // channel.
        m_pCombo->addItem(qvtext::GbkToQString(text), static_cast<int>(i));
    }
    m_pCombo->setCurrentIndex(0);
}

void CBoxFormIoChannel::OnCbnSelchangeComboChannels()
{
    const int index = m_pCombo->currentIndex();
    // Going back to "---" leaves m_pCurrent alone, so packets of the last chosen channel are still
    // accepted.
    if (index < 1)
        return;
    CXBoxIoChannel* channel = ComboChannel(index);
    if (!channel) {
        qvsys::QvMessageBox("不应该出现的错误! Info-> CBoxFormIoChannel::OnCbnSelchangeComboChannels", kTip,
                            qvsys::MB_OK, this);
        return;
    }
    if (channel != m_pCurrent)
        m_pModel->Clear(); // the kept messages stay for a later re-filter or save
    m_pCurrent = channel;
}

// --- polling ---------------------------------------------------------------------------

std::int32_t CBoxFormIoChannel::ReadInterval()
{
    // A decimal number as the edit holds it; anything else reads as 0 and becomes the minimum.
    const std::string text = ControlText(kIdInterval);
    // The leading number counts: "12abc" reads as 12 and "3" is raised to 5 and written back to
    // the edit.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < kMinInterval) {
        m_pInterval->setText(QString::number(kMinInterval));
        return kMinInterval;
    }
    // The cap of 2147483 seconds keeps the interval in milliseconds within a signed 32-bit value;
    // strtoll itself saturates on longer input.
    return static_cast<std::int32_t>(std::min<long long>(v, 0x7FFFFFFF / 1000));
}

void CBoxFormIoChannel::StartPollTimer()
{
    // The timer fires every 200 ms and OnTimer compares the clock with this deadline. An interval
    // of 10 sets it 10000 ms ahead, and the first step at or after that moment polls.
    m_pollDueMs = qvsys::GetTickCount64() + static_cast<std::uint64_t>(m_nInterval) * 1000;
    SetTimer(kPollTimer, kPaceMs);
}

void CBoxFormIoChannel::ShowCounters()
{
    m_pCounters->setText(qvtext::GbkToQString(qvtext::FormatStdString("Q:%u A:%u", m_nQ, m_nA)));
}

void CBoxFormIoChannel::OnPollCheck()
{
    if (m_pPollCheck->isChecked()) {
        m_nInterval = ReadInterval();
        StartPollTimer();
    } else {
        KillTimer(kPollTimer);
    }
    // Both counters restart whenever the box is switched, on or off.
    m_nQ = 0;
    m_nA = 0;
    ShowCounters();
}

// The interval edit is read again at each due poll, so a change from 60 to 10 is noticed when the
// running 60 seconds end, not while typing. The new deadline is set before link and channel are
// checked; otherwise a missing link would bring a new attempt at every 200 ms step.
void CBoxFormIoChannel::PollTick()
{
    const std::int32_t interval = ReadInterval();
    if (interval != m_nInterval) {
        m_nInterval = interval;
        KillTimer(kPollTimer);
        if (m_pPollCheck->isChecked())
            StartPollTimer();
    } else {
        m_pollDueMs = qvsys::GetTickCount64() + static_cast<std::uint64_t>(m_nInterval) * 1000;
    }
    // The poll is silent: no link, no channel, nothing sent and nothing counted.
    CRMClientWnd* link = ConnectedLink();
    CXBoxIoChannel* channel = ComboChannel(m_pCombo->currentIndex());
    if (!link || !channel)
        return;
    SendChannelMsg(*link, KMSG_FETCH_CHANNEL_MSG, 1, *channel);
    ++m_nQ;
    ShowCounters();
}

void CBoxFormIoChannel::OnTimer(std::uint32_t timerId)
{
    const std::uint64_t now = qvsys::GetTickCount64();
    if (timerId == kPollTimer) {
        if (now >= m_pollDueMs)
            PollTick();
    } else if (timerId == kRecordTimer && m_pRecorder) {
        // Whole seconds since StartRecording, taken from the clock rather than by counting timer
        // calls, so late or lost ticks do not stretch the limit. At 1800 the recording ends by
        // itself.
        m_nRecordTicks = (now - m_recordStartMs) / 1000;
        if (m_nRecordTicks >= kRecordLimitTicks)
            StopRecording();
    }
}

// --- packets -------------------------------------------------------------------------

void CBoxFormIoChannel::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    // lParam tells the two notices apart: 1 means the channel list changed, 2 means packets
    // arrived.
    if (wParam != static_cast<qvsys::WPARAM>(BOXPAGE_IOCHANNEL))
        return;
    CXBoxIoChannelMgr* gateway = Box().m_pIoChannels.get();
    if (lParam == 1) {
        if (gateway)
            m_channels.CopyFrom(*gateway);
        else
            m_channels.Clear();
        // Has to follow the copy at once, because m_pCurrent may still point at a channel the copy
        // has replaced.
        FillChannelCombo();
        return;
    }
    if (lParam != 2 || !m_pCurrent || !gateway)
        return;
    // m_pCurrent belongs to the page's own copy of the list; the packets are held by the gateway's
    // manager, so the channel is looked up there by kind and name.
    CXBoxIoChannel* channel = gateway->TakeMonitored(m_pCurrent->m_nKind, m_pCurrent->m_strName);
    if (!channel)
        return;
    // Moved, not copied: the page owns the packets from here on.
    for (auto& msg : channel->TakeMessages()) {
        if (!msg)
            continue;
        const std::uint64_t id = m_nNextId++;
        m_kept.push_back({id, std::move(msg)});
        // Shown before trimming. Trimming takes from the front, so the packet just added stays.
        ShowMessage(*m_kept.back().msg, id, false);
        while (m_kept.size() > kMaxKept)
            m_kept.pop_front();
    }
    // Counts answers, not packets: a reply with twenty packets, or none, adds one.
    ++m_nA;
    ShowCounters();
}

std::string CBoxFormIoChannel::CurrentName() const
{
    return m_pCurrent ? m_pCurrent->m_strName : std::string();
}

// Adds one packet as a row and, for a live packet, to the recording. A redisplay skips the
// recorder, or each rebuild of the list would write old packets to the file again.
void CBoxFormIoChannel::ShowMessage(const CXBoxIoChannelMsg& msg, std::uint64_t id, bool redisplay)
{
    const bool blank = m_pBlank->isChecked();
    const std::string dump = Dump(msg, kRowDumpLimit, blank);
    // A case-sensitive search in the dump cut at kRowDumpLimit, so a match further on is not
    // found. Returning here also keeps the packet out of a running recording.
    if (!m_strFilter.empty() && dump.find(m_strFilter) == std::string::npos)
        return;
    // The whole list is emptied rather than its oldest row; the packets in m_kept are not
    // affected.
    if (m_pModel->Count() > kMaxRows)
        m_pModel->Clear();
    const std::string time = TimeText(msg);
    CKeyedRowsModel::Row row{time, CurrentName()};
    // The values must follow the column order set in BuildControls. Entries with another direction
    // carry no dump: their text goes into the wide content column and the description stays empty.
    if (msg.m_nDir == 0 || msg.m_nDir == 1) {
        row.push_back(msg.m_nDir == 0 ? "接收" : "发送");
        row.push_back(msg.m_strText);
        row.push_back(dump);
    } else {
        row.push_back("---");
        row.push_back({});
        row.push_back(msg.m_strText);
    }
    m_pModel->Append(std::move(row), id);
    if (!redisplay)
        m_pList->scrollToBottom();
    if (m_pRecorder && !redisplay)
        m_pRecorder->WriteMessage(CurrentName(), msg, time, Dump(msg, kFileDumpLimit, blank));
}

const CXBoxIoChannelMsg* CBoxFormIoChannel::FindKept(std::uint64_t id) const
{
    // Ids grow with arrival, so the kept list is sorted by them.
    auto it = std::lower_bound(m_kept.begin(), m_kept.end(), id,
                               [](const TKept& k, std::uint64_t v) { return k.id < v; });
    // lower_bound yields the first id not below the wanted one. If id 3 has been trimmed and the
    // list starts at 10, it lands on 10, and the comparison turns that into null.
    return it != m_kept.end() && it->id == id ? it->msg.get() : nullptr;
}

// --- filter ----------------------------------------------------------------------------

void CBoxFormIoChannel::OnFilterCheck()
{
    const bool on = m_pFilterCheck->isChecked();
    // An empty m_strFilter means no filter, so switching off lets every kept packet back into the
    // list.
    m_strFilter = on ? ControlText(kIdFilterText) : std::string();
    m_pFilterText->setEnabled(on);
    m_pApply->setEnabled(on);
    m_pModel->Clear();
    // Scrolling is left out for redisplayed rows and done once after the loop.
    for (const TKept& k : m_kept)
        ShowMessage(*k.msg, k.id, true);
    m_pList->scrollToBottom();
}

// Takes effect for packets arriving from now on and for saving; rows already listed stay as they
// are.
void CBoxFormIoChannel::OnApplyFilter()
{
    m_strFilter = ControlText(kIdFilterText);
}

// --- recording, saving, copying -------------------------------------------------------------

std::string CBoxFormIoChannel::ProposedFileName(const std::string& name, const std::string& sn,
                                                const qvsys::SYSTEMTIME& now)
{
    // For example name "GW1", SN "0001" at 03:04:05 on 2 January 2024 give
    // "GW1[0001]20240102_030405".
    const std::string proposed = name + "[" + sn + "]" +
                                 qvtext::FormatStdString("%04d%02d%02d_%02d%02d%02d", now.wYear, now.wMonth,
                                                         now.wDay, now.wHour, now.wMinute, now.wSecond);
    // Walk by character: the second byte of a GBK pair may equal '\\' or '|'.
    static const std::string kBad = "\\/:*?\"<>|";
    for (std::size_t i = 0; i < proposed.size(); i += qvtext::GbkCharLength(proposed, i)) {
        if (qvtext::GbkCharLength(proposed, i) == 1 && kBad.find(proposed[i]) != std::string::npos)
            return {};
    }
    return proposed;
}

std::optional<std::filesystem::path> CBoxFormIoChannel::ChoosePath(const std::string& proposed)
{
    // A page without a chooser behaves as if the user had cancelled.
    if (!m_chooser)
        return std::nullopt;
    return m_chooser(this, proposed);
}

void CBoxFormIoChannel::StartRecording(const std::filesystem::path& path)
{
    auto writer = std::make_unique<CChannelCaptureWriter>(path);
    if (!writer->IsOpen()) {
        // Recording that writes nothing must not look as if it ran.
        qvsys::QvMessageBox("无法创建记录文件: " + qvtext::Utf8ToGbkLossy(path.string()), "错误",
                            qvsys::MB_OK | qvsys::MB_ICONERROR, this);
        return;
    }
    // Set only once the file is open, since m_pRecorder being non-null is what marks a recording
    // as running.
    m_pRecorder = std::move(writer);
    m_pRecord->setText(qvtext::GbkToQString("停止记录"));
    m_recordStartMs = qvsys::GetTickCount64();
    SetTimer(kRecordTimer, kPaceMs);
}

void CBoxFormIoChannel::StopRecording()
{
    KillTimer(kRecordTimer);
    m_pRecorder.reset();
    m_pRecord->setText(qvtext::GbkToQString("开始记录"));
}

// One button toggles: a running recording is stopped, otherwise a path is asked for and a
// cancelled dialog leaves everything idle.
void CBoxFormIoChannel::OnRecord()
{
    m_nRecordTicks = 0;
    if (m_pRecorder) {
        StopRecording();
        return;
    }
    const std::string proposed = ProposedFileName(Box().m_strName, Box().m_strSN, qvsys::GetLocalTime());
    if (const auto path = ChoosePath(proposed))
        StartRecording(*path);
}

// Works on m_kept, not on the rows, so packets whose rows were cleared are written too. The filter
// is applied to the longer file dump, so a match beyond the row limit counts here.
void CBoxFormIoChannel::SaveMessages()
{
    if (!m_pCurrent) {
        qvsys::QvMessageBox("请选择通道!", kTip, qvsys::MB_OK, this);
        return;
    }
    const auto path = ChoosePath({});
    if (!path)
        return;
    CChannelCaptureWriter writer(*path);
    if (!writer.IsOpen()) {
        qvsys::QvMessageBox("无法创建记录文件: " + qvtext::Utf8ToGbkLossy(path->string()), "错误",
                            qvsys::MB_OK | qvsys::MB_ICONERROR, this);
        return;
    }
    const bool blank = m_pBlank->isChecked();
    for (const TKept& k : m_kept) {
        const std::string dump = Dump(*k.msg, kFileDumpLimit, blank);
        if (!m_strFilter.empty() && dump.find(m_strFilter) == std::string::npos)
            continue;
        writer.WriteMessage(CurrentName(), *k.msg, TimeText(*k.msg), dump);
    }
}

void CBoxFormIoChannel::CopyMessages()
{
    // Only rows whose message is still kept: older rows may outlive their message.
    std::vector<const CXBoxIoChannelMsg*> msgs;
    for (int row : SelectedRows(*m_pList))
        if (const CXBoxIoChannelMsg* msg = FindKept(m_pModel->Key(row)))
            msgs.push_back(msg);
    if (msgs.empty()) {
        qvsys::QvMessageBox("请先选择要复制的报文", {}, qvsys::MB_OK, this);
        return;
    }
    // Counted after dropping rows without a packet, so only packets that would really be copied
    // use up the limit of 50.
    if (msgs.size() > static_cast<std::size_t>(kMaxCopyRows)) {
        qvsys::QvMessageBox("复制数量过多,请不要超过50行!", {}, qvsys::MB_OK, this);
        return;
    }
    const bool blank = m_pBlank->isChecked();
    std::string text;
    // Each packet gives two lines, its text and its complete dump, uncut unlike in the list.
    for (const CXBoxIoChannelMsg* msg : msgs)
        text += msg->m_strText + "\r\n" + Dump(*msg, qvtext::kHexNoLimit, blank) + "\r\n";
    if (m_clipboard)
        m_clipboard(text);
}

// m_nNextId keeps counting, so ids stay unique and ascending, as FindKept needs. A running
// recording goes on.
void CBoxFormIoChannel::ClearMessages()
{
    m_pModel->Clear();
    m_kept.clear();
}

} // namespace qvconsole
