#pragma once
// CXUpdateBPatchTaskMgr: the operator's batch upgrade tasks, kept in "aptasklist.xml" of
// the per-logon working folder. Loaded once after logon; the task editor saves the whole
// list after every change.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvconsole {

// One upgrade task: a driver file that gateways download and install.
class CXUpdateBPatchTask {
public:
    // m_nKind values.
    static constexpr std::int32_t kKindIoDriver = 1;   // "采集驱动"
    static constexpr std::int32_t kKindDsDriver = 2;   // "转发驱动"

    CXUpdateBPatchTask() = default;
    virtual ~CXUpdateBPatchTask() = default;
    CXUpdateBPatchTask(const CXUpdateBPatchTask&) = default;
    CXUpdateBPatchTask& operator=(const CXUpdateBPatchTask&) = default;

    // m_nVerNum from m_strVer when it has four parts; otherwise the number stays.
    void ComputeVersionNumber();

    std::string m_strName;
    std::int32_t m_nKind = 0;
    std::string m_strFile;
    std::string m_strPath;
    std::string m_strVer;
    std::string m_strMd5;        // never filled by the file or the editor
    std::string m_strUrl;
    std::int32_t m_nVerNum = 0;
};

class CXUpdateBPatchTaskMgr {
public:
    static constexpr const char* kFileName = "aptasklist.xml";
    static constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n";

    CXUpdateBPatchTaskMgr() = default;
    virtual ~CXUpdateBPatchTaskMgr() = default;
    CXUpdateBPatchTaskMgr(const CXUpdateBPatchTaskMgr&) = delete;
    CXUpdateBPatchTaskMgr& operator=(const CXUpdateBPatchTaskMgr&) = delete;

    // Appends the file's tasks. A missing, unreadable or ill-formed file adds nothing.
    void Load(const std::filesystem::path& file);
    // Replaces the file with the whole list, through a temporary file renamed over it so a
    // failed write leaves the old file whole. False when it could not be written.
    bool Save(const std::filesystem::path& file) const;
    // The file's text for the list.
    std::string ToXml() const;
    // Appends the tasks of an XML text; false (nothing added) when it is not well-formed.
    bool FromXml(std::string_view text);

    // First task named name (case ignored) other than exclude; null when there is none.
    CXUpdateBPatchTask* FindByName(std::string_view name, const CXUpdateBPatchTask* exclude) const;
    CXUpdateBPatchTask* Append(std::unique_ptr<CXUpdateBPatchTask> task);
    // Unlinks the first entry holding task and hands it to the caller; null when the task
    // is not in the list.
    std::unique_ptr<CXUpdateBPatchTask> Remove(const CXUpdateBPatchTask* task);

    std::vector<std::unique_ptr<CXUpdateBPatchTask>> m_lstTasks;   // file order
};

// "aptasklist.xml" in the working folder (the same path for the load and every save).
std::filesystem::path PatchTaskFile();

} // namespace qvconsole
