#include "testpeers/InfluxFixture.h"

#include "testpeers/LoopbackServer.h"

#include "common/sys/Process.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace qvpeers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

size_t AppendReply(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

std::string EscapeLine(const std::string& text, const char* specials)
{
    std::string out;
    for (char c : text) {
        for (const char* s = specials; *s; ++s) {
            if (c == *s) {
                out += '\\';
                break;
            }
        }
        out += c;
    }
    return out;
}

std::string FormEscape(const std::string& value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace

CInfluxFixture::CInfluxFixture()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::string pattern = (fs::temp_directory_path() / "qv-influx-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        m_dir = pattern;
}

CInfluxFixture::~CInfluxFixture()
{
    Stop();
    if (!m_dir.empty()) {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

bool CInfluxFixture::Available()
{
    return ::access(kInfluxdPath, X_OK) == 0;
}

bool CInfluxFixture::WriteConfig()
{
    std::ofstream out(m_dir / "influxd.conf", std::ios::trunc);
    const std::string dir = m_dir.string();
    out << "reporting-disabled = true\n"
        << "bind-address = \"127.0.0.1:" << m_rpcPort << "\"\n"
        << "[meta]\n  dir = \"" << dir << "/meta\"\n  logging-enabled = false\n"
        << "[data]\n  dir = \"" << dir << "/data\"\n  wal-dir = \"" << dir << "/wal\"\n"
        << "  query-log-enabled = false\n  trace-logging-enabled = false\n"
        << "[retention]\n  enabled = false\n"
        << "[shard-precreation]\n  enabled = false\n"
        << "[monitor]\n  store-enabled = false\n"
        << "[subscriber]\n  enabled = false\n"
        << "[http]\n  enabled = true\n  bind-address = \"127.0.0.1:" << m_httpPort << "\"\n"
        << "  auth-enabled = false\n  log-enabled = false\n  pprof-enabled = false\n"
        << "[ifql]\n  enabled = false\n"
        << "[continuous_queries]\n  enabled = false\n  log-enabled = false\n"
        << "[logging]\n  level = \"error\"\n  suppress-logo = true\n";
    return static_cast<bool>(out.flush());
}

bool CInfluxFixture::Start()
{
    if (IsRunning())
        return true;
    if (!Available()) {
        m_error = std::string(kInfluxdPath) + " is not installed";
        return false;
    }
    if (m_dir.empty()) {
        m_error = "no temporary folder";
        return false;
    }
    m_stopped = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (StartOnce())
            return true;
        if (m_stopped)
            break;
    }
    return false;
}

bool CInfluxFixture::StartOnce()
{
    m_httpPort = FreeLoopbackPort();
    m_rpcPort = FreeLoopbackPort();
    if (m_httpPort == 0 || m_rpcPort == 0 || m_httpPort == m_rpcPort) {
        m_error = "no free loopback port";
        return false;
    }
    if (!WriteConfig()) {
        m_error = "cannot write the configuration";
        return false;
    }
    m_pid = qvsys::StartProcess(kInfluxdPath, {"-config", (m_dir / "influxd.conf").string()}, m_dir);
    if (m_pid <= 0) {
        m_pid = -1;
        m_error = "cannot start influxd";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + qvtest::Patient(30s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!qvsys::IsProcessAlive(m_pid)) {
            // Ended by a signal, it was stopped (with the group of the program that started
            // it), not refused its ports: another start would outlive the stop.
            const int status = qvsys::ChildExitStatus(m_pid);
            m_stopped = status != -1 && WIFSIGNALED(status);
            m_pid = -1;
            m_error = m_stopped ? "influxd was ended by signal " + std::to_string(WTERMSIG(status))
                                : "influxd ended at start (port taken?)";
            return false;
        }
        if (Get("/ping") == 204)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    m_error = "influxd did not answer /ping within 30 s";
    Stop();
    return false;
}

void CInfluxFixture::Stop()
{
    if (m_pid > 0) {
        qvsys::TerminateProcess(m_pid, std::chrono::milliseconds(10000), std::chrono::milliseconds(5000));
        m_pid = -1;
    }
}

bool CInfluxFixture::IsRunning() const
{
    return m_pid > 0 && qvsys::IsProcessAlive(m_pid);
}

namespace {

// One HTTP exchange with the database; a body makes it a POST. Returns the status, 0 on failure.
long HttpExchange(int port, const std::string& pathAndQuery, const std::string* body,
                  long timeoutSec, std::string* reply)
{
    CURL* h = curl_easy_init();
    if (!h)
        return 0;
    std::string received;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + pathAndQuery;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 1000L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeoutSec);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendReply);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    if (body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body->c_str());
    }
    long status = 0;
    if (curl_easy_perform(h) == CURLE_OK)
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    if (reply)
        *reply = std::move(received);
    return status;
}

} // namespace

long CInfluxFixture::Post(const std::string& pathAndQuery, const std::string& body, std::string* reply)
{
    return HttpExchange(m_httpPort, pathAndQuery, &body, 15L, reply);
}

long CInfluxFixture::Get(const std::string& pathAndQuery, std::string* reply)
{
    return HttpExchange(m_httpPort, pathAndQuery, nullptr, 5L, reply);
}

bool CInfluxFixture::CreateDatabase(const std::string& name)
{
    const std::string q = "CREATE DATABASE \"" + EscapeLine(name, "\"\\") + "\"";
    return Post("/query", "q=" + FormEscape(q)) == 200;
}

bool CInfluxFixture::WriteLines(const std::string& db, const std::string& lines)
{
    std::string reply;
    const long status = Post("/write?db=" + FormEscape(db) + "&precision=ns", lines, &reply);
    if (status != 204) {
        m_error = "write failed: " + std::to_string(status) + " " + reply;
        return false;
    }
    return true;
}

std::string CInfluxFixture::LineOf(const Point& p)
{
    std::string line = EscapeLine(p.measurement, ", ") + ",aa=" + EscapeLine(p.tag, ",= ");
    line += " at=\"" + std::to_string(p.kind) + "\",aq=\"" + EscapeLine(p.quality, "\"\\") + "\",";
    if (p.kind == 1) {
        line += "fi=" + std::to_string(p.intValue) + "i";
    } else if (p.kind == 2) {
        char number[64];
        std::snprintf(number, sizeof(number), "%.17g", p.doubleValue);
        line += std::string("ff=") + number;
    } else {
        line += "fs=\"" + EscapeLine(p.textValue, "\"\\") + "\"";
    }
    line += " " + std::to_string(p.timeNs);
    return line;
}

bool CInfluxFixture::WritePoints(const std::string& db, const std::vector<Point>& points)
{
    std::string lines;
    for (const Point& p : points)
        lines += LineOf(p) + "\n";
    return WriteLines(db, lines);
}

} // namespace qvpeers
