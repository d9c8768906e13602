// Exception-capture data from a gateway against arbitrary bytes: the detail text ends (no
// loop on a packet count the data cannot hold) and never reads past the data.
#include "console/devicewnd/ECatchDetail.h"
#include "common/wire/CorvletECatch.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qvwire::CCorvletECatch record;
    record.m_data.assign(data, data + size);
    (void)qvconsole::FormatECatchDetail(record);
    return 0;
}
