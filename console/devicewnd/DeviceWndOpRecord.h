#pragma once
// How the device windows write an operation record (KMsg 6002): through the platform link
// window, as the application does, unless a test installs a writer of its own.
#include <functional>
#include <string>

namespace qvconsole {

using DeviceWndOpRecordWriter = std::function<void(const std::string& content,
                                                   const std::string& sn, int level,
                                                   const std::string& title)>;

// Program text (GBK) in, as CVQApp::WriteOperationRecord takes it.
void WriteDeviceWndOpRecord(const std::string& content, const std::string& sn, int level,
                            const std::string& title);
void SetDeviceWndOpRecordWriter(DeviceWndOpRecordWriter writer);

} // namespace qvconsole
