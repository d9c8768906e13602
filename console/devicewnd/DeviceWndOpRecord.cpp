/*
 * Passes operation records to a process-wide writer if one is installed, otherwise to the platform
 * link.
 */
#include "console/devicewnd/DeviceWndOpRecord.h"

#include "console/devicewnd/DeviceWndHost.h"
#include "console/platform/RMClientWnd.h"

namespace qvconsole {

namespace {
DeviceWndOpRecordWriter& Writer()
{
    static DeviceWndOpRecordWriter writer;
    return writer;
}
} // namespace

void WriteDeviceWndOpRecord(const std::string& content, const std::string& sn, int level,
                            const std::string& title)
{
    // An installed writer replaces the link completely; with neither of them, the record is
    // dropped without notice.
    if (const auto& writer = Writer())
        writer(content, sn, level, title);
    else if (CRMClientWnd* link = DeviceWndLink())
        link->SendOperationRecord(content, sn, level, title);
}

void SetDeviceWndOpRecordWriter(DeviceWndOpRecordWriter writer)
{
    Writer() = std::move(writer);
}

} // namespace qvconsole
