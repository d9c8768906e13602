#include "console/platform/ZTDbClient.h"

#include "common/text/StringFormat.h"
#include "console/model/ConsoleServices.h"
#include "console/platform/ZTDbQuery.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <mutex>

namespace {

const char* const kModule = "ZTDb";

void CurlGlobalInit()
{
    // curl_global_init is not thread-safe: run it once, before any query thread uses curl.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool ValidHost(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    if (host.front() == '[') { // an IPv6 literal in brackets
        if (host.back() != ']' || host.size() < 3)
            return false;
        for (size_t i = 1; i + 1 < host.size(); ++i) {
            const char c = host[i];
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
                return false;
        }
        return true;
    }
    // A host name or IPv4 address: nothing that could start a path, query or user part.
    for (char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == '_'))
            return false;
    }
    return true;
}

} // namespace

CZTDbClient::CZTDbClient()
{
    CurlGlobalInit();
}

CZTDbClient::~CZTDbClient()
{
    if (m_hCurl)
        curl_easy_cleanup(static_cast<CURL*>(m_hCurl));
}

void CZTDbClient::SetServer(const std::string& host, int port, const std::string& dbName)
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_strHost = host;
    m_nPort = port;
    m_strDbName = dbName;
    ++m_settingsVersion;
}

std::string CZTDbClient::Host() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_strHost;
}

int CZTDbClient::Port() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_nPort;
}

std::string CZTDbClient::DbName() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_strDbName;
}

std::string CZTDbClient::BuildUrl(std::string& host, int& port) const
{
    std::string db;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        host = m_strHost;
        port = m_nPort;
        db = m_strDbName;
    }
    if (!ValidHost(host) || port <= 0 || port > 65535)
        return {};
    // The database name is outside data: encoded so that it stays one query value.
    return "http://" + host + ":" + std::to_string(port) + "/query?db=" + qvconsole::FormEncode(db);
}

bool CZTDbClient::ApplyUrl()
{
    std::uint32_t version;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        version = m_settingsVersion;
    }
    std::string host;
    int port = 0;
    const std::string url = BuildUrl(host, port);
    if (url.empty() || curl_easy_setopt(static_cast<CURL*>(m_hCurl), CURLOPT_URL, url.c_str()) != CURLE_OK)
        return false;
    m_urlVersion = version;
    return true;
}

bool CZTDbClient::Init()
{
    if (m_bInit)
        return true;
    if (!m_hCurl) {
        m_hCurl = curl_easy_init();
        if (!m_hCurl)
            return false;
    }
    CURL* h = static_cast<CURL*>(m_hCurl);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // no SIGALRM on a worker thread
    // A query abandoned while the server's name is looked up leaves the lookup's thread to run
    // out on its own: without this, curl waits for the name service before it lets go.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CZTDbClient::OnProgress);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CZTDbClient::OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    if (!ApplyUrl())
        return false;
    std::string host;
    int port = 0;
    BuildUrl(host, port);
    // Runs on the query thread: the line is posted, never written to the pane from here.
    qvconsole::Services().PostOutputLine(0, kModule,
        qvtext::FormatStdStringAny("初始化成功! URL=http://%s:%d", host.c_str(), port), false);
    m_bInit = true;
    return true;
}

std::size_t CZTDbClient::OnWrite(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* client = static_cast<CZTDbClient*>(self);
    const std::size_t bytes = size * count;
    if (bytes > client->m_maxReplyBytes - std::min(client->m_maxReplyBytes, client->m_strResponse.size())) {
        return 0; // curl ends the transfer with a write error
    }
    client->m_strResponse.append(data, bytes);
    return bytes;
}

int CZTDbClient::OnProgress(void* abandoned, std::int64_t, std::int64_t, std::int64_t, std::int64_t)
{
    // Non-zero ends the transfer (CURLE_ABORTED_BY_CALLBACK).
    const auto& asked = *static_cast<const std::function<bool()>*>(abandoned);
    return asked() ? 1 : 0;
}

int CZTDbClient::ExecQuery(const std::string& form, int timeoutSec, std::vector<TZTQueryRow>& rows,
                           const std::function<bool()>& abandoned)
{
    if (!Init())
        return ZTDB_NOT_SET_UP;
    bool changed;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        changed = m_urlVersion != m_settingsVersion;
    }
    // A later logon may name another database: the URL follows it.
    if (changed && !ApplyUrl())
        return ZTDB_NOT_SET_UP;
    const std::string host = Host();

    CURL* h = static_cast<CURL*>(m_hCurl);
    m_strResponse.clear();
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeoutSec > 0 ? timeoutSec : 30));
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, abandoned ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &abandoned);

    auto& services = qvconsole::Services();
    services.PostWaitStatus("指令已经发出...");

    const CURLcode rc = curl_easy_perform(h);
    // Neither form nor abandoned outlives this call.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        m_strResponse.clear();
        return ZTDB_TRANSFER_FAILED; // abandoned: nobody waits for its answer or its lines
    }
    if (rc != CURLE_OK) {
        m_strResponse.clear();
        m_strResponse.shrink_to_fit();
        const std::string text =
            qvtext::FormatStdStringAny("数据检索失败! Err.%d Server:%s", static_cast<int>(rc), host.c_str());
        services.PostOutputLine(0, kModule, text, true);
        services.PostWaitStatus(text);
        return ZTDB_TRANSFER_FAILED;
    }

    services.PostWaitStatus("服务器响应!");
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        const std::string text = qvtext::FormatStdStringAny("数据检索失败, 服务器响应错误码:%d Server:%s",
                                                            static_cast<int>(status), host.c_str());
        services.PostOutputLine(0, kModule, text, true);
        services.PostWaitStatus(text);
        return ZTDB_HTTP_STATUS;
    }

    const int parsed = ParseResult(m_strResponse, rows);
    m_strResponse.clear();
    m_strResponse.shrink_to_fit(); // a big answer is not kept between queries
    if (parsed != 0) {
        services.PostWaitStatus(qvtext::FormatStdStringAny("服务器响应数据解析失败! Err:%d", parsed));
        return ZTDB_BAD_ANSWER;
    }
    return ZTDB_OK;
}
