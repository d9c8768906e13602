/*
 * Keeps the list of modules and works out which need an update or a download. Load fills in the
 * cached package's values from the catalogue file; MergeStoreList takes the published ones from
 * the store's list and the installed version from the files on disk. Both go through FindOrAdd, so
 * one module object gathers the values of both sources, and IsUpdatable and NeedsDownload then
 * compare them. XmlText and Save write the list back.
 */
#include "patcher/core/ModuleCatalog.h"

#include "common/sys/Clock.h"
#include "common/sys/ElfVersion.h"
#include "common/sys/PlainName.h"
#include "common/sys/ReplaceFile.h"
#include "common/sys/WinFileNames.h"
#include "common/text/Gbk.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

namespace qvpatcher {

namespace fs = std::filesystem;

namespace {

bool SameText(const std::string& a, const std::string& b)
{
    return qvtext::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

// Text that is no number gives 0, as does a missing attribute, whose value is empty. "12x" gives
// 12 and "4294967295" gives -1.
std::int32_t ParseInt(const char* text)
{
    // Decimal as the file writes it; a value beyond 32 bits wraps as the word it was.
    long long v = 0;
    const char* end = text + std::strlen(text);
    std::from_chars(text, end, v);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// Smallest entry of a store list: kind, six string lengths and the length word.
constexpr int kMinListEntry = 4 * 9;

} // namespace

bool CQVModule::IsPublished() const
{
    return !m_strPVer.empty() && !m_strPCheck.empty() && m_nPFLen != 0;
}

// An emptied installed version differs from every published one, so a published module whose
// version was cleared shows up as updatable.
bool CQVModule::IsUpdatable() const
{
    return IsPublished() && !SameText(m_strLVer, m_strPVer);
}

// Version, check text and length must all agree with the published ones; a single difference is
// enough to fetch the package again.
bool CQVModule::NeedsDownload() const
{
    return IsPublished() &&
           (!SameText(m_strCCVer, m_strPVer) || !SameText(m_strCCCheck, m_strPCheck) || m_nCCFLen != m_nPFLen);
}

std::string GetModuleKindName(std::int32_t kind)
{
    switch (kind) {
    case 1:
        return "软件模块";
    case 2:
        return "资源模块";
    default:
        return "未知";
    }
}

// When no version can be read, text is left as it was.
bool GetFileVersionText(const fs::path& file, std::string& text)
{
    const auto version = qvsys::ReadElfVersion(file);
    if (!version)
        return false;
    text = *version;
    return true;
}

std::optional<fs::path> JoinRelativeGbkPath(const fs::path& folder, std::string_view gbkPath)
{
    // A drive ("C:...") or a rooted path never names a place below the folder.
    if (!gbkPath.empty() && (gbkPath.front() == '/' || gbkPath.front() == '\\'))
        return std::nullopt;
    // Parts are added one at a time, so each has to pass JoinPlainGbkName: "bin/a.dll" gives
    // folder/bin and then folder/bin/a.dll. Empty parts and "." are stepped over, so "bin//a.dll"
    // gives the same, and an empty path gives the folder itself.
    fs::path out = folder;
    std::size_t start = 0;
    while (start <= gbkPath.size()) {
        // Split on '/' and '\', stepping over GBK double-byte characters whose trail may be 0x5C.
        std::size_t i = start;
        while (i < gbkPath.size() && gbkPath[i] != '/' && gbkPath[i] != '\\') {
            const auto c = static_cast<unsigned char>(gbkPath[i]);
            // A lead byte takes its trail byte along, so in 0x81 0x5C the second byte is not taken
            // for a backslash. A lead byte at the very end counts alone, which keeps i within the
            // text.
            i += (c >= 0x81 && c <= 0xFE && i + 1 < gbkPath.size()) ? 2 : 1;
        }
        const std::string_view part = gbkPath.substr(start, std::min(i, gbkPath.size()) - start);
        if (!part.empty() && part != ".") {
            const auto joined = qvsys::JoinPlainGbkName(out, part);
            if (!joined)
                return std::nullopt;
            out = *joined;
        }
        start = i + 1;
    }
    return out;
}

bool IsPlainModuleName(std::string_view gbkName)
{
    // Only whether the join succeeds matters; "/" just gives it a folder to join to.
    return qvsys::JoinPlainGbkName("/", gbkName).has_value();
}

bool SameStamp(const CatalogStamp& a, const CatalogStamp& b)
{
    // Only the first 8 bytes count. Bytes 4 to 7 are the version that Load and XmlText use; later
    // bytes of the stamp may differ.
    return std::memcmp(a.data(), b.data(), 8) == 0;
}

// The pointer belongs to the catalogue. Modules are held by unique_ptr, so it stays valid when
// FindOrAdd makes the vector grow.
CQVModule* TModuleCatalog::Find(std::int32_t kind, std::string_view name) const
{
    const std::string key(name);
    for (const auto& m : m_modules)
        if (m->m_nKind == kind && SameText(m->m_strName, key))
            return m.get();
    return nullptr;
}

CQVModule* TModuleCatalog::FindOrAdd(std::int32_t kind, const std::string& name)
{
    if (CQVModule* m = Find(kind, name))
        return m;
    m_modules.push_back(std::make_unique<CQVModule>(kind, name));
    return m_modules.back().get();
}

int TModuleCatalog::Load(const fs::path& path)
{
    pugi::xml_document doc;
    // Naming UTF-8 makes pugixml skip any conversion, so the bytes of the file reach the strings
    // unchanged. XmlText saves the same way, and the GBK in its declaration changes no byte.
    if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8))
        return -1;
    const pugi::xml_node root = doc.child("root");
    if (!root)
        return -1;
    const std::int32_t ver = ParseInt(root.attribute("ver").value());
    std::memcpy(m_stamp.data() + 4, &ver, 4); // little-endian, as the store sends it
    for (pugi::xml_node node = root.child("module"); node; node = node.next_sibling("module")) {
        const std::string name = node.attribute("name").value();
        if (!IsPlainModuleName(name))
            continue;
        // A module already known is updated, not replaced. The lver, pver, pflen and pcheck that
        // XmlText writes are not read back here; MergeStoreList sets those values.
        CQVModule* m = FindOrAdd(ParseInt(node.attribute("kind").value()), name);
        m->m_strDesc = node.attribute("desc").value();
        m->m_strCCVer = node.attribute("ccver").value();
        m->m_nCCFLen = ParseInt(node.attribute("ccflen").value());
        m->m_strCCCheck = node.attribute("cccheck").value();
    }
    return 0;
}

std::string TModuleCatalog::XmlText() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    std::int32_t ver = 0;
    std::memcpy(&ver, m_stamp.data() + 4, 4);
    root.append_attribute("ver") = ver;
    root.append_attribute("count") = static_cast<long long>(m_modules.size());
    for (const auto& m : m_modules) {
        pugi::xml_node n = root.append_child("module");
        n.append_attribute("kind") = m->m_nKind;
        n.append_attribute("name") = m->m_strName.c_str();
        n.append_attribute("desc") = m->m_strDesc.c_str();
        n.append_attribute("lver") = m->m_strLVer.c_str();
        n.append_attribute("ccver") = m->m_strCCVer.c_str();
        n.append_attribute("ccflen") = m->m_nCCFLen;
        n.append_attribute("cccheck") = m->m_strCCCheck.c_str();
        n.append_attribute("pver") = m->m_strPVer.c_str();
        n.append_attribute("pflen") = m->m_nPFLen;
        n.append_attribute("pcheck") = m->m_strPCheck.c_str();
    }
    std::ostringstream body;
    doc.save(body, "\t", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?> \r\n";
    for (char c : body.str()) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return text;
}

int TModuleCatalog::Save(const fs::path& path)
{
    const std::string text = XmlText();
    if (!qvsys::ReplaceFileContents(path, text.data(), text.size()))
        return -1;
    // Cleared only after the file was written, so a failed save leaves the change marked.
    m_bChanged = false;
    return 0;
}

void TModuleCatalog::MergeStoreList(const void* data, std::size_t size, const fs::path& appDir)
{
    // The list opens with a word, the 16-byte stamp, another word and the count, 28 bytes in all.
    // The archive takes its size as an int, hence the cap on size.
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, data,
                           static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)));
    std::uint32_t skip = 0;
    ar.ReadUInt32(skip);
    // A list too short to hold a stamp leaves the old one in place.
    if (ar.Remaining() >= 16)
        ar.ReadRaw(m_stamp.data(), 16);
    ar.ReadUInt32(skip);
    std::int32_t count = 0;
    ar.ReadInt32(count);
    // The count is bounded by the bytes that can hold entries and by a cap.
    count = std::min({count, ar.Remaining() / kMinListEntry, kMaxListEntries});
    // With 100 bytes left, at most 100 / 36 = 2 entries are tried whatever the count says, and a
    // negative count gives no rounds. The reads below must keep the order of the fields in the
    // list.
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t kind = 0, plen = 0;
        std::string name, desc, file, pver, pcheck, ignored;
        ar.ReadUInt32(kind);
        ar.ReadString(name);
        ar.ReadString(desc);
        ar.ReadString(file);
        ar.ReadString(pver);
        ar.ReadUInt32(plen);
        ar.ReadString(pcheck);
        // The last two strings are read only to get to the start of the next entry.
        ar.ReadString(ignored);
        ar.ReadString(ignored);
        if (ar.HasReadFailure())
            break; // a cut entry is not merged; the ones before it are
        // A name that is not one plain name would make a cache path or URL of its own.
        if (!IsPlainModuleName(name))
            continue;
        CQVModule* m = FindOrAdd(static_cast<std::int32_t>(kind), name);
        m->m_strDesc = desc;
        m->m_strFile = file;
        m->m_strPVer = pver;
        m->m_nPFLen = static_cast<std::int32_t>(plen);
        m->m_strPCheck = pcheck;
        // While an install is pending, the version of one file says nothing about the module as a
        // whole, so it is emptied and a published module counts as updatable. Otherwise the file
        // on disk is asked; an empty m_strFile joins to appDir itself, which is no module file and
        // is passed over.
        if (m_installPending && m_installPending(*m)) {
            m->m_strLVer.clear();
        } else if (const auto target = JoinRelativeGbkPath(appDir, m->m_strFile); target && *target != appDir) {
            // The store names Windows files ("X.exe"); ours are named after our table.
            const fs::path file = target->parent_path() / qvsys::NativeFileName(target->filename().string());
            std::string version;
            if (GetFileVersionText(file, version))
                m->m_strLVer = version;
        }
    }
    m_tLastMerge = qvsys::Time64();
    m_bChanged = true;
}

int TModuleCatalog::CountUpdatable() const
{
    return static_cast<int>(std::count_if(m_modules.begin(), m_modules.end(),
                                          [](const auto& m) { return m->IsUpdatable(); }));
}

} // namespace qvpatcher
