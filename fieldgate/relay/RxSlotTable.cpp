#include "fieldgate/relay/RxSlotTable.h"

namespace qvfieldgate {

int RxSlotTable::Alloc()
{
    for (int pass = 0; pass < 2; ++pass) {
        const int from = pass == 0 ? m_next : 0;
        for (int i = from; i < kSlots; ++i) {
            if (m_slots[i] == 0) {
                m_slots[i] = 1;
                m_next = i + 1;
                return i + 1;
            }
        }
    }
    return 0;
}

void RxSlotTable::Free(int id)
{
    if (id >= 1 && id <= kSlots)
        m_slots[id - 1] = 0;
}

} // namespace qvfieldgate
