// The dispatcher's handlers of descriptions, settings and pushed values.
#include "console/platform/RMDispatcher.h"
#include "common/wire/JsonText.h"

#include <algorithm>
#include <cctype>

#include <json/reader.h>

#include "common/sys/MsgTarget.h"
#include "common/text/StringFormat.h"
#include "common/wire/BoxEventMsg.h"
#include "common/wire/QVValueWrite.h"
#include "console/model/BoxCfgParam.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMDispatcherLink.h"
#include "console/platform/RMDispatcherSeams.h"
#include "console/platform/RMFrame.h"

namespace qvconsole {

namespace {

// The view points into the frame's own body and copies nothing, so it must not be used once the
// frame is gone.
std::string_view ValuePayload(const CRMFrame& frame)
{
    const auto& body = frame.Body();
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// Byte-wise, folding ASCII letters only (the names are GBK).
bool EqualNoCase(std::string_view a, std::string_view b)
{
    // The size test comes first because this std::equal reads b as far as a runs and is given no
    // end for b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](unsigned char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
               };
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

bool IsJson(const std::string& text)
{
    return qvwire::ParseJsonText(text).has_value();
}

CXBox* FindByUid(std::int32_t uid)
{
    return App().m_pXDb ? App().m_pXDb->FindBoxByUid(uid) : nullptr;
}

CXBox* FindBySn(const std::string& sn)
{
    return App().m_pXDb ? App().m_pXDb->FindBox(sn) : nullptr;
}

CXSensor* FindHandle(CXBox& box, std::int32_t handle)
{
    const auto it = box.m_mapHandles.find(handle);
    return it == box.m_mapHandles.end() ? nullptr : it->second;
}

// The message is handled later, so it carries the box's id and no pointer. wParam is 1 after a new
// configuration and 0 after a state change.
void PostNavi(std::uint32_t code, qvsys::WPARAM wParam, const CXBox& box)
{
    if (App().m_hNaviWnd)
        qvsys::PostMsg(App().m_hNaviWnd, code, wParam, static_cast<qvsys::LPARAM>(box.BoxId()));
}

} // namespace

// Clears the gateway's entry in m_staleDesc and stores the description it sent. The entry goes
// before the result is looked at, so a reply with a nonzero result removes it too.
void CRMDispatcher::OnBoxDescReply(const CRMFrame& frame)
{
    const auto body = ReplyBody(frame);
    if (!body)
        return;
    auto& ar = Attach(*body);
    std::string sn;
    std::int32_t result = 0;
    ar.ReadString(sn);
    ar.ReadInt32(result);
    const auto stale = std::find_if(m_staleDesc.begin(), m_staleDesc.end(),
                                    [&](const std::string& s) { return EqualNoCase(s, sn); });
    if (stale != m_staleDesc.end())
        m_staleDesc.erase(stale);
    if (result != 0)
        return;
    std::int32_t version = 0;
    std::string json;
    ar.ReadInt32(version);
    ar.ReadString(json);
    // A description cut short would replace a good one with a broken one.
    if (ar.HasReadFailure() || !App().m_pXDb)
        return;
    App().m_pXDb->SetBoxDescription(sn, version, json);
}

// The body is a count followed by SN, result and text for each box. Entries are applied as they
// are read, so those in front of a cut-off one keep their effect.
void CRMDispatcher::OnBoxDescSetReply(const CRMFrame& frame)
{
    if (frame.Body().empty())
        return;
    auto& ar = Attach(ValuePayload(frame));
    std::int32_t count = 0;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string sn, json;
        std::int32_t result = 0;
        ar.ReadString(sn);
        ar.ReadInt32(result);
        ar.ReadString(json);
        // This also bounds the loop: a count larger than the data ends at the first failed read.
        if (ar.HasReadFailure())
            break;
        CXBox* box = FindBySn(sn);
        // All three fields have been read by now, so skipping an entry leaves the archive at the
        // start of the next.
        if (result != 0 || !box)
            continue;
        // The text is kept even when it is not JSON; only the parsed parameters, the dirty mark
        // and the window message depend on that test.
        box->m_strCfgJson = json;
        if (!box->m_pCfgParam)
            box->m_pCfgParam = std::make_unique<TBoxCfgParam>(box);
        if (!IsJson(json))
            continue;
        bool changed = false;
        TBoxCfgParam::FromJson(changed, json, *box->m_pCfgParam);
        App().m_pXDb->m_bDirty = 1;
        PostNavi(WM_BOX_WINDOW, 1, *box);
    }
}

void CRMDispatcher::OnRTValues(std::string_view body)
{
    if (body.empty())
        return;
    auto& ar = Attach(body);
    std::int32_t count = 0;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count; ++i) {
        qvwire::TTagValue value;
        value.Serialize(ar);
        // A value cut short is not applied, nor anything after it.
        if (ar.HasReadFailure())
            break;
        // Only a result above 0 means the value was moved into a point's records; otherwise it is
        // still held here and is cleared.
        if (ApplyTagValue(value) <= 0)
            value.Clear();
    }
}

// Returns 1 when value has been moved away and 0 when it was applied or needed nothing more; -1 is
// an unknown box, -2 an unknown point, -3 a write naming another point. Notices return
// ApplyBoxNotice's codes.
int CRMDispatcher::ApplyTagValue(qvwire::TTagValue& value)
{
    if (value.GetKind() == qvwire::TTagValue::kEventMsg)
        return ApplyBoxNotice(value);
    CXBox* box = FindByUid(value.boxId);
    if (!box)
        return -1;
    CXSensor* point = FindHandle(*box, value.sensorId);
    if (!point)
        return -2;
    if (value.GetKind() != qvwire::TTagValue::kValueWrite) {
        point->m_value.Assign(value);
        return 0;
    }
    const qvwire::TQVValueWrite* write = value.ValueWrite();
    // A write must match the point's name as well as its handle, so a handle that now belongs to
    // another point does not take the record.
    if (!write || !EqualNoCase(point->m_strName, write->pointName.Bytes()))
        return -3;
    const std::int32_t handle = point->m_nHandle;
    point->AddValueRecord(std::move(value));
    if (box->m_hBoxWnd)
        qvsys::PostMsg(box->m_hBoxWnd, WM_BOX_DATA, kPageValueWrite, handle);
    return 1;
}

// No path returns above 0, so OnRTValues clears the notice afterwards. A state change for an
// unknown box gives -2, while codes 1 and 3 ignore an unknown box and give 0.
int CRMDispatcher::ApplyBoxNotice(const qvwire::TTagValue& value)
{
    const qvwire::TBoxEventMsg* notice = value.EventMsg();
    if (!notice)
        return -9;
    const std::string sn(notice->boxSn.Bytes());
    CXBox* box = FindBySn(sn);
    switch (notice->code) {
    case qvwire::TBoxEventMsg::kCodeStateChange:
        if (!box)
            return -2;
        box->m_dwState = static_cast<std::uint32_t>(notice->state);
        box->m_dwAddress = notice->address;
        PostNavi(WM_BOX_WINDOW, 0, *box);
        return 0;
    case 1:
    case 3:
        if (box) {
            const std::string content(notice->content.Bytes());
            Seams().LogTransferStatus(*box, content, std::string(), 0);
            m_link.LinkLog(qvtext::FormatStdStringAny("事件>>> SN:%s 内容:%s", sn.c_str(),
                                                      content.c_str()));
        }
        return 0;
    default:
        return 0;
    }
}

void CRMDispatcher::OnBoxRTData(const CRMFrame& frame)
{
    const auto body = ReplyBody(frame);
    if (!body)
        return;
    auto& ar = Attach(*body);
    std::string sn;
    std::int32_t result = 0;
    ar.ReadString(sn);
    ar.ReadInt32(result);
    CXBox* box = FindBySn(sn);
    if (result != 0 || !box || ar.HasReadFailure())
        return;
    // The box reads on from the same archive, right behind the SN and result, so those two reads
    // must stay in front.
    box->ReadRealtimeValues(ar);
    m_link.LinkLog(qvtext::FormatStdStringAny("-->Resp: %s RTData Fetched!", box->m_strName.c_str()));
}

} // namespace qvconsole
