#pragma once
// The list of every gateway the logged-on account may see: cached in "_boxlist.xml" in the
// working folder, merged with the platform's device-list reply, and the keeper of the
// gateways' descriptions (cached as "<SN>/_box.xml").
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/model/XBox.h"
#include "console/model/XObject.h"

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

// Messages the model posts to the shell's windows.
inline constexpr std::uint32_t WM_BOX_DATA = 0x500;     // to a gateway's tab view: (0, 0)
inline constexpr std::uint32_t WM_BOX_WINDOW = 0x501;   // to the navigation pane: (0, BoxId)

// One gateway on the factory test bench as the platform last reported it.
struct CTestBox {
    virtual ~CTestBox() = default;
    std::string m_strSN;
    std::int32_t m_tmReport = 0;   // seconds since 1970
    std::uint32_t m_nCounter = 0;
    std::int32_t m_nStatus = 0;
    float m_fTemperature = 0.0f;
};

class CXDb : public CXObject {
public:
    static constexpr const char* kBoxListFileName = "_boxlist.xml";
    static constexpr const char* kBoxDescFileName = "_box.xml";

    CXDb();
    ~CXDb() override;

    CXBox* FindBox(const std::string& sn) const;
    CXBox* FindBoxByUid(std::int32_t uid) const;
    CXBox* FindBoxById(std::uint64_t boxId) const;

    // Reads the list file of the working folder once per run: 0, or -1 when it is missing
    // or not well-formed.
    int LoadBoxList();
    // Writes the gateways not marked absent to the list file. 0.
    int SaveBoxList();
    // Applies a device-list reply; appends to snOut the SN of every gateway whose
    // description is out of date. 0; -1 when the reply is cut short or malformed, in which
    // case nothing at all changes.
    int MergeBoxList(qvwire::CBinArchive& ar, std::vector<std::string>& snOut);
    // Deletes the first gateway still marked absent: 1, or 0 when there is none.
    int RemoveOneAbsent();
    // Stores a description for the gateway of that SN and caches it on disk when the SN is
    // a plain folder name: the gateway's uid, or -1 when the SN is not listed.
    int SetBoxDescription(const std::string& sn, std::int32_t version, const std::string& descJson);
    void RemoveFromSnMap(CXBox* box);
    // Sets the platform's firmware version text and its number (VersionToInt).
    void SetPlatformFw(const std::string& version);
    void Clear();
    // Deletes every test box and empties the map.
    void ClearTestBoxes() { m_mapTestBoxes.clear(); }

    const std::list<std::unique_ptr<CXBox>>& Boxes() const { return m_lstBoxes; }
    // The list file's path, empty while no working folder is set.
    static std::filesystem::path BoxListPath();
    // The description cache of an SN; nullopt when the SN is not one plain folder name.
    static std::optional<std::filesystem::path> BoxDescPath(const std::string& sn);

    std::int32_t m_nVer = 0;
    std::int32_t m_bLoaded = 0;
    std::string m_strPlatformFw;
    std::int32_t m_nPlatformFw = 0;
    std::int32_t m_bDirty = 0;
    // The test boxes by SN (exact), filled by the test-box monitor's replies.
    std::map<std::string, std::unique_ptr<CTestBox>> m_mapTestBoxes;

private:
    CXBox& AddBox(const std::string& sn, std::int32_t uid);
    void SetUid(CXBox& box, std::int32_t uid);

    std::list<std::unique_ptr<CXBox>> m_lstBoxes;
    std::map<std::int32_t, CXBox*> m_mapUid;
    // Hashed: replies look every gateway of a list up by SN.
    std::unordered_map<std::string, CXBox*> m_mapSN;
};

} // namespace qvconsole
