/*
 * Fills combo boxes with option texts and their values, then selects and reads items by value
 * rather than by row.
 */
#include "porthub/core/shell/ComboHelpers.h"

#include "common/text/qt/QtText.h"

#include <QComboBox>

namespace qvporthub {

void FillComboFromList(QComboBox* combo, const std::vector<TCompInfo>& list)
{
    for (const TCompInfo& item : list)
        combo->addItem(qvtext::GbkToQString(item.m_strText), item.m_nValue);
}

int SelectComboByData(QComboBox* combo, std::int32_t value)
{
    const int index = combo->findData(value);
    combo->setCurrentIndex(index);
    return index;
}

std::int32_t SelectedComboData(const QComboBox* combo)
{
    // Without a selection the item data is invalid and toInt would give 0, which can be a real
    // value.
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt();
}

} // namespace qvporthub
