#pragma once
// Option lists in combo boxes: each item shows a text and carries its value as item data.
#include "porthub/core/model/PortHubState.h"

#include <cstdint>
#include <vector>

class QComboBox;

namespace qvporthub {

// Adds the options in list order.
void FillComboFromList(QComboBox* combo, const std::vector<TCompInfo>& list);
// Selects the first item whose value equals value and returns its index; -1 (nothing
// selected) when none does.
int SelectComboByData(QComboBox* combo, std::int32_t value);
// The value of the selected item; -1 when nothing is selected, as a list box reports.
std::int32_t SelectedComboData(const QComboBox* combo);

} // namespace qvporthub
