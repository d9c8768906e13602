/*
 * Keeps the list of known devices in memory and moves it to and from an XML file. Load fills the
 * fields and appends through Add; Text turns the list back into XML, and Save writes that beside
 * the file and renames it into place. The list owns its devices, and the plain pointers it hands
 * out stay good until Remove or the end of the list.
 */
#include "fieldgate/bridge/SearchDeviceList.h"

#include "common/text/TextCase.h"
#include "common/text/XmlText.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace qvfieldgate {

int CSearchDeviceList::Load(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return -1;
    pugi::xml_document doc;
    // encoding_utf8 keeps pugixml from converting: GBK attribute bytes stay as they are.
    const pugi::xml_parse_result ok = doc.load_file(file.c_str(), pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node root = doc.child("root");
    if (!ok || !root) {
        // Both broken XML and a document without a root element end here; nothing has been taken
        // from it yet.
        std::filesystem::path bad = file;
        bad += ".bad";
        std::filesystem::rename(file, bad, ec);
        return -1;
    }
    std::string target = root.attribute("tarnet").as_string();
    tarnet = target.size() < 7 ? kDefaultTarnet : target;
    bcodeall = root.attribute("bcodeall").as_string();
    for (pugi::xml_node node = root.child("device"); node; node = node.next_sibling("device")) {
        auto d = std::make_unique<CSearchDevice>();
        d->ip = node.attribute("ip").as_string();
        // An absent or non-numeric attribute gives 0 here, not the struct's default of 1.
        d->autoActive = static_cast<int>(std::strtol(node.attribute("autoactive").as_string(), nullptr, 10));
        d->name = node.attribute("name").as_string();
        d->desc = node.attribute("desc").as_string();
        d->bcode = node.attribute("bcode").as_string();
        d->extend = node.attribute("extend").as_string();
        if (!Add(std::move(d)))
            break;
    }
    return 0;
}

// Link state, report count and status fields are left out, so they start from their defaults after
// a reload.
std::string CSearchDeviceList::Text() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    root.append_attribute("tarnet") = tarnet.c_str();
    root.append_attribute("bcodeall") = bcodeall.c_str();
    for (const auto& d : m_devices) {
        pugi::xml_node node = root.append_child("device");
        node.append_attribute("ip") = d->ip.c_str();
        node.append_attribute("autoactive") = d->autoActive;
        node.append_attribute("name") = d->name.c_str();
        node.append_attribute("desc") = d->desc.c_str();
        node.append_attribute("bcode") = d->bcode.c_str();
        node.append_attribute("extend") = d->extend.c_str();
    }
    return qvtext::GbXmlText(doc);
}

bool CSearchDeviceList::Save(const std::filesystem::path& file)
{
    // Written beside and renamed over: a failed write leaves the old file whole.
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename below.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        const std::string text = Text();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.good())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec)
        return false;
    changed = false;
    return true;
}

CSearchDevice* CSearchDeviceList::Find(const std::string& ip, const CSearchDevice* skip)
{
    for (auto& d : m_devices)
        if (d.get() != skip && qvtext::CompareNoCase(d->ip.c_str(), ip.c_str()) == 0)
            return d.get();
    return nullptr;
}

// Devices live on the heap, so growth of the vector doesn't move them; one refused at the limit is
// destroyed with its unique_ptr.
CSearchDevice* CSearchDeviceList::Add(std::unique_ptr<CSearchDevice> device)
{
    if (m_devices.size() >= kMaxDevices)
        return nullptr;
    m_devices.push_back(std::move(device));
    return m_devices.back().get();
}

void CSearchDeviceList::Remove(const CSearchDevice* device)
{
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
        if (it->get() == device) {
            // Destroys the device, so pointers to it end here; the loop must stop because erase
            // invalidates the iterator.
            m_devices.erase(it);
            return;
        }
}

int CSearchDeviceList::IndexOf(const CSearchDevice* device) const
{
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].get() == device)
            return static_cast<int>(i);
    return -1;
}

} // namespace qvfieldgate
