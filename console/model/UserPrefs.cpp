/*
 * Keeps the logon history and the two text histories in memory and moves them to and from their
 * files. The logon history becomes XML, is padded and encrypted, and takes the reverse path on
 * loading; the text histories are stored as plain XML. Folders and the key come from App(), and
 * LoadRecent also checks the adapter list there, so settings and adapters must be loaded before
 * it. Loading appends to the lists and leaves the changed flags alone; changes set them and the
 * save calls clear them.
 */
#include "console/model/UserPrefs.h"

#include <cstdlib>
#include <ctime>

#include <pugixml.hpp>

#include "common/text/TextCase.h"
#include "common/wire/Crypto.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/VQAppState.h"
#include "common/text/XmlText.h"

namespace qvconsole {

namespace {

bool SameNoCase(const std::string& a, const std::string& b)
{
    return qvtext::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

long long NowSeconds()
{
    return static_cast<long long>(std::time(nullptr));
}

// A byte that may stand in the decrypted text after its first byte; every padding byte
// (1..16) is outside this set and so ends the text.
bool IsTextByte(unsigned char c)
{
    // The byte is unsigned, so the bytes of UTF-8 characters, 128 and up, pass too. A tab (9) ends
    // the text.
    return c == 10 || c == 13 || c >= 31;
}

void AppendTexts(pugi::xml_node list, std::deque<std::string>& out)
{
    for (pugi::xml_node f : list.children("f"))
        out.push_back(f.attribute("i").value());
}

void WriteTexts(pugi::xml_node list, const std::deque<std::string>& texts)
{
    for (const std::string& t : texts)
        list.append_child("f").append_attribute("i").set_value(t.c_str());
}

} // namespace

// Server, port, eid and account identify an entry, ignoring case in the texts. A known logon keeps
// its place and at most gets the new password. A new one goes to the back, and beyond 32 entries
// the oldest drops out at the front.
void TUserPrefs::AddRecent(const std::string& server, std::int32_t port, const std::string& eid,
                           const std::string& account, const std::string& password)
{
    for (auto& entry : m_lstRecent) {
        if (SameNoCase(entry->m_strServer, server) && entry->m_nPort == port &&
            SameNoCase(entry->m_strEid, eid) && SameNoCase(entry->m_strAccount, account)) {
            if (entry->m_strPassword != password) {
                entry->m_strPassword = password;
                m_bHistoryChanged = 1;
            }
            return;
        }
    }
    auto entry = std::make_unique<TLogonRecent>();
    entry->m_strServer = server;
    entry->m_nPort = port;
    entry->m_strEid = eid;
    entry->m_strAccount = account;
    entry->m_strPassword = password;
    m_lstRecent.push_back(std::move(entry));
    while (m_lstRecent.size() > kMaxEntries)
        m_lstRecent.pop_front();
    m_bHistoryChanged = 1;
}

void TUserPrefs::ClearHistory()
{
    // The flag goes up only when there is something to remove, so clearing an empty history does
    // not count as a change.
    if (!m_lstRecent.empty())
        m_bHistoryChanged = 1;
    m_lstRecent.clear();
}

std::string TUserPrefs::BuildRecentXml() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    root.append_attribute("time").set_value(NowSeconds());
    root.append_attribute("macid").set_value(m_strMacId.c_str());
    for (const auto& entry : m_lstRecent) {
        pugi::xml_node si = root.append_child("si");
        si.append_attribute("addr").set_value(entry->m_strServer.c_str());
        si.append_attribute("port").set_value(entry->m_nPort);
        si.append_attribute("eid").set_value(entry->m_strEid.c_str());
        si.append_attribute("acc").set_value(entry->m_strAccount.c_str());
        si.append_attribute("psw").set_value(entry->m_strPassword.c_str());
    }
    return qvtext::RawXmlText(doc);
}

std::string TUserPrefs::EncryptRecent(std::string_view xml, std::string_view key)
{
    // At least one padding byte is added, each holding the padding length: 30 bytes grow to 32
    // with two bytes of 2, and 32 grow to 48 with sixteen bytes of 16.
    const std::size_t padded = (xml.size() / qvwire::kAesBlockSize + 1) * qvwire::kAesBlockSize;
    std::string bytes(xml);
    bytes.append(padded - xml.size(), static_cast<char>(padded - xml.size()));
    if (!qvwire::Aes128CbcEncrypt(key, bytes.data(), bytes.size(), bytes.data()))
        return {};
    return bytes;
}

std::optional<std::string> TUserPrefs::DecryptRecent(std::string_view bytes, std::string_view key)
{
    // With 16-byte blocks the smallest size that passes both tests is 32.
    if (bytes.size() < 20 || bytes.size() % qvwire::kAesBlockSize != 0)
        return std::nullopt;
    std::string plain(bytes);
    if (!qvwire::Aes128CbcDecrypt(key, plain.data(), plain.size(), plain.data()))
        return std::nullopt;
    // The end is found by scanning, not from the padding count. The first byte is kept unchecked,
    // so the result is never empty.
    std::size_t end = 1;
    while (end < plain.size() && IsTextByte(static_cast<unsigned char>(plain[end])))
        ++end;
    plain.resize(end);
    return plain;
}

void TUserPrefs::SaveRecent(const std::string& macId)
{
    m_strMacId = macId;
    const std::string bytes = EncryptRecent(BuildRecentXml(), App().m_strRecentKey);
    // Padding makes each successful result at least one block long, so an empty one can only mean
    // that encryption failed; the file on disk is then left as it is.
    if (!bytes.empty())
        WriteWholeFile(App().m_strAppDir / kRecentFileName, bytes, true);
    m_bHistoryChanged = 0;
}

void TUserPrefs::LoadRecent()
{
    const auto bytes = ReadWholeFile(App().m_strAppDir / kRecentFileName, 16u << 20);
    if (!bytes)
        return;
    const auto text = DecryptRecent(*bytes, App().m_strRecentKey);
    // Decrypting with a wrong key can still succeed and yield meaningless bytes; the closing tag
    // shows that the text came through to its end.
    if (!text || text->find("</root>") == std::string::npos)
        return;
    pugi::xml_document doc;
    if (!doc.load_buffer(text->data(), text->size(), pugi::parse_default, pugi::encoding_utf8))
        return;
    const pugi::xml_node root = doc.child("root");
    if (!root)
        return;
    m_strMacId = root.attribute("macid").value();
    // A history is offered only on the computer it was written on.
    if (!App().IsLocalMac(m_strMacId))
        return;
    for (pugi::xml_node si : root.children("si")) {
        auto entry = std::make_unique<TLogonRecent>();
        entry->m_strServer = si.attribute("addr").value();
        // Missing attributes read as empty text and a port that is no number as 0, so the test
        // below drops incomplete entries.
        entry->m_nPort = std::atoi(si.attribute("port").value());
        entry->m_strEid = si.attribute("eid").value();
        entry->m_strAccount = si.attribute("acc").value();
        entry->m_strPassword = si.attribute("psw").value();
        if (entry->m_strServer.empty() || entry->m_strEid.empty() || entry->m_strAccount.empty() ||
            entry->m_strPassword.empty() || entry->m_nPort <= 0)
            continue;
        m_lstRecent.push_back(std::move(entry));
    }
}

// Puts the text in front and removes its other spellings: adding "A" to the list b, a gives A, b.
// When the front already matches, ignoring case, it keeps its spelling and nothing is flagged.
void TUserPrefs::AddText(std::deque<std::string>& list, const std::string& text)
{
    if (!list.empty() && SameNoCase(list.front(), text))
        return;
    std::erase_if(list, [&](const std::string& t) { return SameNoCase(t, text); });
    list.push_front(text);
    while (list.size() > kMaxEntries)
        list.pop_back();
    m_bTextsChanged = 1;
}

void TUserPrefs::SaveFilters()
{
    const auto& work = App().m_strWorkDir;
    if (!work.empty()) {
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("root");
        root.append_attribute("time").set_value(NowSeconds());
        WriteTexts(root.append_child("filter_a"), m_lstFilterTexts);
        WriteTexts(root.append_child("filter_b"), m_lstSearchTexts);
        WriteWholeFile(work / kFilterFileName, qvtext::GbXmlText(doc));
    }
    m_bTextsChanged = 0;
}

void TUserPrefs::LoadFilters()
{
    const auto& work = App().m_strWorkDir;
    if (work.empty())
        return;
    pugi::xml_document doc;
    if (!doc.load_file((work / kFilterFileName).c_str(), pugi::parse_default, pugi::encoding_utf8))
        return;
    const pugi::xml_node root = doc.child("root");
    if (const pugi::xml_node a = root.child("filter_a"))
        AppendTexts(a, m_lstFilterTexts);
    if (const pugi::xml_node b = root.child("filter_b"))
        AppendTexts(b, m_lstSearchTexts);
}

} // namespace qvconsole
