#pragma once
// The known LAN devices of the search window and their file search.xml (GB2312, attributes
// only):
//
//   <?xml version="1.0" encoding="GB2312"?> \r\n
//   <root tarnet="192.168.0.255" bcodeall="">
//       <device ip=".." autoactive="1" name=".." desc=".." bcode=".." extend=".." />
//   </root>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qvfieldgate {

class CSearchDeviceList;

struct CSearchDevice {
    std::string ip = "0.0.0.0";
    std::string name, desc, bcode, extend;
    int autoActive = 1;
    int linkState = 0;
    int reportCount = 0;
    std::string statusA, statusB;
    int statusNumber = 0;

    // A device may be activated once it has a name, a description and a binding code.
    bool IsValid() const { return !name.empty() && !desc.empty() && !bcode.empty(); }
};

class CSearchDeviceList {
public:
    // More devices than this are never taken from the network or the file.
    static constexpr std::size_t kMaxDevices = 1024;
    static constexpr const char* kDefaultTarnet = "192.168.0.255";

    // 0, or -1 when the file is missing or unreadable. An unreadable file is moved aside
    // as "<name>.bad" so that the next save does not destroy what it held.
    int Load(const std::filesystem::path& file);
    // Writes the file and clears the changed flag; false when it could not be written.
    bool Save(const std::filesystem::path& file);
    std::string Text() const;

    // Case-insensitive; skip: a device not to match. Null when absent.
    CSearchDevice* Find(const std::string& ip, const CSearchDevice* skip = nullptr);
    // Appends (owned); null when the list is full.
    CSearchDevice* Add(std::unique_ptr<CSearchDevice> device);
    void Remove(const CSearchDevice* device);
    int IndexOf(const CSearchDevice* device) const;

    std::size_t Count() const { return m_devices.size(); }
    CSearchDevice* At(std::size_t i) { return m_devices[i].get(); }

    bool changed = false;
    std::string tarnet = kDefaultTarnet;
    std::string bcodeall;

private:
    std::vector<std::unique_ptr<CSearchDevice>> m_devices;
};

} // namespace qvfieldgate
