#pragma once
// The console's client of the history (time-series) database: one HTTP POST of a query
// form to /query, the JSON answer turned into TZTQueryRow records. The settings come from
// the logon reply (any thread); queries run on the history query thread alone.
#include "console/platform/ZTQueryRow.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Result codes of ExecQuery.
inline constexpr int ZTDB_OK = 0;
inline constexpr int ZTDB_NOT_SET_UP = -1;
inline constexpr int ZTDB_TRANSFER_FAILED = -2;
inline constexpr int ZTDB_HTTP_STATUS = -9;
inline constexpr int ZTDB_BAD_ANSWER = -10;

class CZTDbClient {
public:
    // An answer larger than this is cut off as a failed transfer rather than held.
    static constexpr std::size_t kDefaultMaxReplyBytes = 32u * 1024u * 1024u;

    CZTDbClient();
    ~CZTDbClient();
    CZTDbClient(const CZTDbClient&) = delete;
    CZTDbClient& operator=(const CZTDbClient&) = delete;

    // Host, port and database name (from the logon reply's "tdb" element).
    void SetServer(const std::string& host, int port, const std::string& dbName);
    std::string Host() const;
    int Port() const;
    std::string DbName() const;

    void SetMaxReplyBytes(std::size_t bytes) { m_maxReplyBytes = bytes; }

    // Sets up the HTTP handle once; false when it cannot be made or the settings do not
    // form a valid URL.
    bool Init();

    // POSTs form (the complete body, "q=...") and appends the answer's rows. Returns
    // ZTDB_OK or one of the negative codes above. A query whose abandoned (may be empty) says
    // true ends at once as a failed transfer, also while the server's name is looked up.
    int ExecQuery(const std::string& form, int timeoutSec, std::vector<TZTQueryRow>& rows,
                  const std::function<bool()>& abandoned = {});

    // Reads the database's JSON answer: 0, or -1 not JSON, -2 no "results", -3 no "series".
    static int ParseResult(std::string_view json, std::vector<TZTQueryRow>& rows);
    // Reads "YYYY-MM-DDThh:mm:ss[.fff]Z" (UTC): false when it is not such a time.
    static bool ParseTimeText(std::string_view text, std::int64_t& seconds, int& milliseconds);

private:
    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* abandoned, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
    std::string BuildUrl(std::string& host, int& port) const;
    bool ApplyUrl();

    mutable std::mutex m_settingsLock; // the logon reply writes, the query thread reads
    std::string m_strHost = "127.0.0.1";
    int m_nPort = 8080;
    std::string m_strDbName = "demo";
    std::uint32_t m_settingsVersion = 0;

    // Used on the query thread only.
    bool m_bInit = false;
    void* m_hCurl = nullptr;
    std::uint32_t m_urlVersion = 0;
    std::string m_strResponse;
    std::size_t m_maxReplyBytes = kDefaultMaxReplyBytes;
};
