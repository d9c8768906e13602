#pragma once
// The texts the platform data page and its windows show for a point and its current value,
// the point list's CSV export and the clipboard text of one point. Program text (GBK).
#include <filesystem>
#include <string>

#include "common/wire/TagValue.h"

namespace qvconsole {

class CXBox;
class CXSensor;

// "%d" of the sequence number with the stale bit cleared.
std::string SensorSeqText(const CXSensor& point);
// The quality with the flag bits that the point's type gives meaning to.
std::string SensorQualityText(const CXSensor& point);
// "%04d-%02d-%02d %02d:%02d:%02d %03d" of the value's local time.
std::string TagTimeText(const qvwire::TTagValue& value);

// The snapshot window's value columns: kind 1 "%d", 2 "%.4f", 3 the text, else "".
std::string SnapshotValueText(const qvwire::TTagValue& value);
// "--" for a time of 10000 s or less (never set), else TagTimeText.
std::string SnapshotTimeText(const qvwire::TTagValue& value);

// The point's details as copied to the clipboard, each line ending in CR LF.
std::string SensorCopyText(const CXBox& box, const CXSensor& point);

// Every point of the gateway's list, one "%d,%s,%s,%d,%d,%d,%d\r\n" line each.
std::string SensorListCsv(const CXBox& box);
// Writes SensorListCsv in one piece (created or truncated); false when it cannot.
bool WriteSensorListCsv(const CXBox& box, const std::filesystem::path& file);

} // namespace qvconsole
