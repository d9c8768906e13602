/*
 * Serializes two kinds of record that end in a nested list of items. One sequence of fields serves
 * both directions, and SerializeItems asks the archive's mode whether to write the list or rebuild
 * it. The order of the calls is therefore the layout, and changing it breaks data already stored
 * or sent.
 */
#include "common/wire/DxRecords.h"

#include "common/wire/BinArchive.h"
#include "common/wire/RecordTime.h"

namespace qvwire {

namespace {

// int32 count then the items. The count comes from outside: nothing is reserved from
// it, and loading stops at the first item the data cannot fill.
template <class Item, class Fn>
void SerializeItems(CBinArchive& ar, std::vector<Item>& items, Fn serializeItem)
{
    if (ar.IsStoring()) {
        ar.WriteInt32(static_cast<std::int32_t>(items.size()));
        for (Item& item : items)
            serializeItem(item);
        return;
    }
    // Loading replaces the items, so a reused record does not keep its old ones.
    items.clear();
    std::int32_t count = 0;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        // Appended before it is loaded, so data that ends early leaves a last item that is partly
        // filled or still at its defaults.
        items.emplace_back();
        serializeItem(items.back());
    }
}

} // namespace

void TDxInfoRecord::Serialize(CBinArchive& ar)
{
    ar.Serialize(m_strObject);
    ar.Serialize(m_strContent);
    ar.Serialize(m_nEnable);
    ar.Serialize(m_nPortType);
    ar.Serialize(m_strText1);
    ar.Serialize(m_strText2);
    SerializeItems(ar, m_items, [&ar](TDxInfoItem& item) {
        ar.Serialize(item.m_strKey);
        ar.Serialize(item.m_strValue);
        ar.Serialize(item.m_strDesc);
    });
}

void TDxInfoRecord::Clear()
{
    *this = TDxInfoRecord();
}

void TDxDiagRecord::Serialize(CBinArchive& ar, bool wide)
{
    ar.Serialize(m_strObject);
    ar.Serialize(m_nNumber);
    ar.Serialize(m_strText);
    SerializeRecordTime(ar, m_nTime, wide);
    ar.Serialize(m_nState);
    ar.Serialize(m_nError);
    ar.Serialize(m_strTips);
    ar.Serialize(m_strText2);
    // The items take the same wide flag as the record, so both kinds of time within one record
    // share a form.
    SerializeItems(ar, m_items, [&ar, wide](TDxDiagItem& item) {
        ar.Serialize(item.m_nNumber);
        SerializeRecordTime(ar, item.m_nTime, wide);
        ar.Serialize(item.m_nState);
        ar.Serialize(item.m_strText);
    });
}

void TDxDiagRecord::Clear()
{
    *this = TDxDiagRecord();
}

} // namespace qvwire
