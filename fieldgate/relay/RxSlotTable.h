#pragma once
// Device slot ids 1..100000, handed out next-fit: the search goes on after the last id
// handed out and wraps once, so a freed id comes back only when the search reaches it.
#include <cstdint>
#include <vector>

namespace qvfieldgate {

class RxSlotTable {
public:
    static constexpr int kSlots = 100000;

    RxSlotTable() : m_slots(kSlots, 0) {}
    // A free id, marked taken; 0 when every id is taken.
    int Alloc();
    // Frees an id; values outside 1..kSlots are ignored.
    void Free(int id);

private:
    std::vector<std::uint8_t> m_slots;
    int m_next = 0;
};

} // namespace qvfieldgate
