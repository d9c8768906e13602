/*
 * Builds a box's points from its JSON description, then feeds them live values and searches them.
 * LoadDescription fills three views: m_mapSensors owns the points by name, m_lstSensors lists
 * those of the latest description, and m_mapHandles finds them by handle. ReadRealtimeValues
 * relies on the handles and on the version taken from the description, so a description has to be
 * loaded before values can reach points. The lists and the handle map hold plain pointers, valid
 * only while m_mapSensors keeps the points.
 */
#include "console/model/XBox.h"
#include "common/wire/JsonText.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include <json/reader.h>
#include <json/value.h>

#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "console/model/XDb.h"

namespace qvconsole {

namespace {

// Boxes are numbered from 1 as they are constructed, and the atomic counter keeps numbers distinct
// across threads.
std::atomic<std::uint64_t> g_nextBoxId{1};

// A string member is taken only when it is a JSON string.
bool TakeString(const Json::Value& obj, const char* key, std::string& out)
{
    // JsonCpp allows a lookup by name only on an object or null, hence the test first. On a
    // refusal out keeps its former value, so fields the description omits stay as they were.
    if (!obj.isObject())
        return false;
    const Json::Value& v = obj[key];
    if (!v.isString())
        return false;
    out = v.asString();
    return true;
}

// An integer member is taken only when it is an integer that fits 32 bits.
bool TakeInt(const Json::Value& obj, const char* key, std::int32_t& out)
{
    if (!obj.isObject())
        return false;
    const Json::Value& v = obj[key];
    if (!v.isInt())
        return false;
    out = v.asInt();
    return true;
}

bool CaseInsensitiveEqual(const std::string& a, const std::string& b)
{
    return qvtext::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

// Reads one attribute element into the object's map. Gateway attributes convert "val" by
// their value type and carry a time; point attributes keep "val" as text.
void ReadAttr(const Json::Value& item, CXObject& owner, bool deviceAttr)
{
    std::string name;
    if (!TakeString(item, "name", name) || name.empty())
        return;
    CXObjectAttr& attr = owner.GetOrAddAttr(name);
    // Takes back the mark LoadDescription set, so the box attributes left stale are those the
    // description omitted.
    attr.m_bStale = 0;
    TakeString(item, "desc", attr.m_strDesc);
    // The type has to be read before "val", since it decides the conversion: a gateway's "12"
    // becomes the integer 12 or the real 12.0. Without "vt" the type the attribute already has
    // counts.
    TakeInt(item, "vt", attr.m_nValueType);
    std::string val;
    if (TakeString(item, "val", val)) {
        if (!deviceAttr) {
            attr.m_value.SetString(std::string_view(val));
        } else if (attr.m_nValueType == CXObjectAttr::kVtInt) {
            attr.m_value.SetInt32(std::atoi(val.c_str()));
        } else if (attr.m_nValueType == CXObjectAttr::kVtReal) {
            attr.m_value.SetDouble(std::atof(val.c_str()));
        } else if (attr.m_nValueType == CXObjectAttr::kVtText) {
            attr.m_value.SetString(std::string_view(val));
        }
    }
    if (deviceAttr) {
        std::int32_t n = 0;
        if (TakeInt(item, "tss", n))
            attr.m_value.timeSec = n;
        if (TakeInt(item, "tsm", n))
            attr.m_value.timeMs = static_cast<std::int16_t>(n);
    }
}

void ReadAttrs(const Json::Value& owner, CXObject& target, bool deviceAttr)
{
    if (!owner.isObject())
        return;
    const Json::Value& attrs = owner["_attrs"];
    if (!attrs.isArray())
        return;
    for (const Json::Value& item : attrs)
        ReadAttr(item, target, deviceAttr);
}

} // namespace

CXBox::CXBox(CXDb* owner)
    : CXObject(owner, kKindBox), m_pXDb(owner), m_pUDb(std::make_unique<CUDb>(this)),
      m_pCfgParam(std::make_unique<TBoxCfgParam>(this)), m_pRxStatus(std::make_unique<TBoxRxStatus>()),
      m_pIoChannels(std::make_unique<CXBoxIoChannelMgr>()), m_nBoxId(g_nextBoxId.fetch_add(1))
{
}

CXBox::~CXBox()
{
    m_bWndOpen = 0;
    m_hBoxWnd = 0;
    m_hTreeItem = 0;
    // The lists and the handle map point to the points without owning them, so they are emptied
    // before m_mapSensors destroys the points.
    m_lstFound.clear();
    m_lstSensors.clear();
    m_mapHandles.clear();
    m_mapSensors.clear();
    m_pUDb.reset();
    m_pRxStatus.reset();
    m_pIoChannels.reset();
}

CXSensor* CXBox::FindSensor(const std::string& name) const
{
    const auto it = m_mapSensors.find(name);
    return it == m_mapSensors.end() ? nullptr : it->second.get();
}

// Returns -2 when "devices" is absent and -1 for the other refusals: text that is no JSON object,
// an empty or wrongly typed list, or a serial number that does not match. These checks come before
// the first change, so a refused description leaves the box as it was.
int CXBox::LoadDescription()
{
    const auto parsed = qvwire::ParseJsonText(m_strDescJson);
    if (!parsed || !parsed->isObject())
        return -1;
    const Json::Value& root = *parsed;
    if (!root.isMember("devices"))
        return -2;
    const Json::Value& devices = root["devices"];
    if (!devices.isArray() || devices.empty())
        return -1;
    const Json::Value& device = devices[0u];
    std::string sn;
    if (!TakeString(device, "sn", sn) || !CaseInsensitiveEqual(sn, m_strSN))
        return -1;

    std::int32_t ver = 0;
    // ReadRealtimeValues compares replies with m_nLver; without "ver" both numbers keep their
    // values.
    if (TakeInt(device, "ver", ver)) {
        m_nPver = ver;
        m_nLver = ver;
    }
    TakeString(device, "name", m_strName);
    TakeString(device, "desc", m_strDesc);
    TakeString(device, "binding", m_strBcode);
    TakeString(device, "pos", m_strMount);
    TakeString(device, "coor", m_strCoor);

    // Nothing is deleted: what the new description omits only gets its stale mark.
    for (auto& [name, attr] : m_mapAttrs)
        attr->m_bStale = 1;
    for (auto& [name, sensor] : m_mapSensors) {
        // Such points keep their index and attribute marks even when the new description omits
        // them.
        if (sensor->m_nDom == CXSensor::kDomNeverStale)
            continue;
        sensor->m_dwIndex = CXSensor::kStaleBit;
        for (auto& [attrName, attr] : sensor->m_mapAttrs)
            attr->m_bStale = 1;
    }
    m_lstSensors.clear();
    m_lstFound.clear();

    ReadAttrs(device, *this, true);

    const Json::Value& sensors = device["sensors"];
    if (sensors.isArray()) {
        for (const Json::Value& item : sensors) {
            std::string name;
            // An empty name has to be turned away before the map lookup, since operator[] would
            // create a slot for it.
            if (!TakeString(item, "name", name) || name.empty())
                continue;
            auto& slot = m_mapSensors[name];
            if (!slot) {
                slot = std::make_unique<CXSensor>(this);
                slot->m_strName = name;
                slot->m_strPath = m_strSN + "\\" + name;
            }
            CXSensor& s = *slot;
            // Positions count from 1, as the size is taken before the point is added. The
            // assignment also replaces the stale mark set above.
            s.m_dwIndex = static_cast<std::uint32_t>(m_lstSensors.size() + 1) & CXSensor::kPositionMask;
            m_lstSensors.push_back(&s);
            std::int32_t handle = 0;
            if (TakeInt(item, "handle", handle) && handle > 0) {
                s.m_nHandle = handle;
                m_mapHandles.emplace(handle, &s);
            }
            TakeString(item, "desc", s.m_strDesc);
            TakeInt(item, "enb", s.m_nEnable);
            TakeInt(item, "dom", s.m_nDom);
            TakeInt(item, "uom", s.m_nUom);
            TakeInt(item, "acc", s.m_nAcc);
            s.ClearAttrs();
            ReadAttrs(item, s, false);
        }
    }
    return 0;
}

void CXBox::ReadRealtimeValues(qvwire::CBinArchive& ar)
{
    std::int32_t version = 0;
    ar.ReadInt32(version);
    if (ar.HasReadFailure())
        version = 0;
    // Handles belong to a description, so a reply made under another version is ignored as a
    // whole.
    if (version != m_nLver)
        return;
    std::int32_t count = 0;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        std::int32_t handle = 0;
        std::uint8_t present = 0;
        ar.ReadInt32(handle);
        ar.ReadByte(present);
        // A record without a value ends with its present byte, so the next one starts right here.
        // After a failed read the loop condition ends the loop.
        if (ar.HasReadFailure() || present == 0)
            continue;
        // Read into a scratch value first: a value cut short must not reach the point.
        qvwire::TTagValue value;
        value.Serialize(ar);
        if (ar.HasReadFailure())
            break;
        const auto it = m_mapHandles.find(handle);
        // The value's bytes are already consumed, so an unknown handle can be skipped without
        // losing the place in the archive.
        if (it == m_mapHandles.end())
            continue;
        if (value.timeSec > m_tmNewestValue)
            m_tmNewestValue = value.timeSec;
        it->second->m_value = std::move(value);
    }
}

void CXBox::FindSensors(const std::string& text, int byDesc)
{
    std::string needle = text;
    qvtext::StdStringToLower(needle);
    m_lstFound.clear();
    // The result keeps the order of m_lstSensors. "ump" finds "Pump1", and an empty text finds
    // every listed point.
    for (CXSensor* s : m_lstSensors) {
        s->FillLowerCopies();
        const std::string& hay = byDesc ? s->m_strDescLower : s->m_strNameLower;
        if (hay.find(needle) != std::string::npos)
            m_lstFound.push_back(s);
    }
}

} // namespace qvconsole
