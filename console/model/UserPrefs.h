#pragma once
// What the console remembers for the user: the logon history ("recent.dat" beside the
// program, AES-encrypted, offered only on the computer it was written on) and the filter and
// point-search text histories ("_filter.xml" in the working folder).
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvconsole {

struct TLogonRecent {
    std::string m_strServer;
    std::int32_t m_nPort = 6181;
    std::string m_strEid;
    std::string m_strAccount;
    std::string m_strPassword;
};

class TUserPrefs {
public:
    static constexpr const char* kRecentFileName = "recent.dat";
    static constexpr const char* kFilterFileName = "_filter.xml";
    static constexpr std::size_t kMaxEntries = 32;

    TUserPrefs() = default;
    ~TUserPrefs() { ClearHistory(); }
    TUserPrefs(const TUserPrefs&) = delete;
    TUserPrefs& operator=(const TUserPrefs&) = delete;

    void AddRecent(const std::string& server, std::int32_t port, const std::string& eid,
                   const std::string& account, const std::string& password);
    // Stores the MAC id and writes "recent.dat" in the program folder (silently nothing when
    // it cannot be written).
    void SaveRecent(const std::string& macId);
    // Reads "recent.dat"; a missing, short, foreign or damaged file loads nothing.
    void LoadRecent();
    void ClearHistory();

    void AddFilterText(const std::string& text) { AddText(m_lstFilterTexts, text); }
    void AddSearchText(const std::string& text) { AddText(m_lstSearchTexts, text); }
    void SaveFilters();
    void LoadFilters();

    // The file contents: the plain XML text, padded and encrypted with the key; and back
    // (nullopt when the bytes cannot be the file of this key).
    static std::string EncryptRecent(std::string_view xml, std::string_view key);
    static std::optional<std::string> DecryptRecent(std::string_view bytes, std::string_view key);

    std::int32_t m_bHistoryChanged = 0;
    std::string m_strMacId;
    std::deque<std::unique_ptr<TLogonRecent>> m_lstRecent;   // oldest first
    std::int32_t m_bTextsChanged = 0;
    std::deque<std::string> m_lstFilterTexts;                // newest first
    std::deque<std::string> m_lstSearchTexts;

private:
    void AddText(std::deque<std::string>& list, const std::string& text);
    std::string BuildRecentXml() const;
};

} // namespace qvconsole
