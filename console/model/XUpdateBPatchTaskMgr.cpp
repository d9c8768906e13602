/*
 * Converts the batch upgrade task list between memory and an XML file, and edits it in memory.
 * Load passes the file's text to FromXml, which appends to m_lstTasks; Save writes the text that
 * ToXml builds from the same list. FindByName and Append return pointers that the list still owns,
 * while Remove hands ownership to the caller. Editing does not write the file, so a caller must
 * follow it with Save.
 */
#include "console/model/XUpdateBPatchTaskMgr.h"

#include <sstream>

#include <pugixml.hpp>

#include "common/text/TextCase.h"
#include "common/text/VersionText.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/DriverCatalogue.h"
#include "console/model/VQAppState.h"

namespace fs = std::filesystem;

namespace qvconsole {

void CXUpdateBPatchTask::ComputeVersionNumber()
{
    if (const auto n = qvtext::TryVersionToInt(m_strVer))
        m_nVerNum = *n;
}

void CXUpdateBPatchTaskMgr::Load(const fs::path& file)
{
    if (const auto text = ReadWholeFile(file))
        FromXml(*text);
}

bool CXUpdateBPatchTaskMgr::FromXml(std::string_view text)
{
    pugi::xml_document doc;
    // encoding_utf8 keeps pugixml from converting: GBK bytes stay as they are.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    // Whatever the root element is called, its "aptask" children are the tasks.
    for (const pugi::xml_node e : doc.document_element().children("aptask")) {
        // Tasks are appended to what the list already holds, so loading the same file twice would
        // list its tasks twice.
        auto task = std::make_unique<CXUpdateBPatchTask>();
        task->m_nKind = DriverAttrInt(e, "fknd");
        task->m_strName = DriverAttr(e, "name");
        task->m_strFile = DriverAttr(e, "file");
        task->m_strPath = DriverAttr(e, "path");
        task->m_strVer = DriverAttr(e, "ver");
        task->m_strUrl = DriverAttr(e, "url");
        // Has to follow the m_strVer assignment, which it parses; a text that does not parse
        // leaves the new task's number at 0.
        task->ComputeVersionNumber();
        m_lstTasks.push_back(std::move(task));
    }
    return true;
}

std::string CXUpdateBPatchTaskMgr::ToXml() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    for (const auto& t : m_lstTasks) {
        pugi::xml_node e = root.append_child("aptask");
        e.append_attribute("fknd") = std::to_string(t->m_nKind).c_str();
        e.append_attribute("name") = t->m_strName.c_str();
        e.append_attribute("file") = t->m_strFile.c_str();
        e.append_attribute("path") = t->m_strPath.c_str();
        e.append_attribute("ver") = t->m_strVer.c_str();
        e.append_attribute("url") = t->m_strUrl.c_str();
    }
    std::ostringstream out;
    // Written by hand because it names GBK; format_no_declaration below keeps pugixml from adding
    // a second declaration.
    out << kDeclaration;
    // encoding_utf8 writes the GBK bytes unchanged; pugixml escapes quotes, '&' and '<'.
    doc.save(out, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

bool CXUpdateBPatchTaskMgr::Save(const fs::path& file) const
{
    return WriteWholeFile(file, ToXml());
}

CXUpdateBPatchTask* CXUpdateBPatchTaskMgr::FindByName(std::string_view name,
                                                      const CXUpdateBPatchTask* exclude) const
{
    const std::string key(name);
    // Skipping exclude by address lets a task's name be checked against the others without
    // matching itself.
    for (const auto& t : m_lstTasks)
        if (t.get() != exclude && qvtext::CompareNoCase(t->m_strName.c_str(), key.c_str()) == 0)
            return t.get();
    return nullptr;
}

CXUpdateBPatchTask* CXUpdateBPatchTaskMgr::Append(std::unique_ptr<CXUpdateBPatchTask> task)
{
    if (!task)
        return nullptr;
    // The list stores pointers, so the address returned stays valid when the vector grows, until
    // the task is removed.
    m_lstTasks.push_back(std::move(task));
    return m_lstTasks.back().get();
}

std::unique_ptr<CXUpdateBPatchTask> CXUpdateBPatchTaskMgr::Remove(const CXUpdateBPatchTask* task)
{
    for (auto it = m_lstTasks.begin(); it != m_lstTasks.end(); ++it) {
        if (it->get() == task) {
            // Ownership is moved out before the erase, which would otherwise destroy the task.
            auto owned = std::move(*it);
            m_lstTasks.erase(it);
            return owned;
        }
    }
    return nullptr;
}

fs::path PatchTaskFile()
{
    return App().m_strWorkDir / CXUpdateBPatchTaskMgr::kFileName;
}

} // namespace qvconsole
