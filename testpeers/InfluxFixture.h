#pragma once
// A real InfluxDB 1.x server for tests: its own configuration and storage in a temporary
// folder, HTTP on a free loopback port, nothing else listening beyond the loopback RPC
// port. Start() waits (bounded) until /ping answers; the destructor stops the server
// (SIGTERM, bounded wait, then SIGKILL) and removes the folder.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvpeers {

class CInfluxFixture {
public:
    static constexpr const char* kInfluxdPath = "/usr/bin/influxd";

    // One history value as the console's database client reads it: measurement = gateway,
    // tag aa = point, string fields at (kind) and aq (quality), value in ff, fi or fs.
    struct Point {
        std::string measurement;
        std::string tag;
        int kind = 2;             // 1 integer (fi), 2 double (ff), 3 text (fs)
        std::string quality = "0";
        std::int64_t intValue = 0;
        double doubleValue = 0;
        std::string textValue;
        std::int64_t timeNs = 0;  // nanoseconds since 1970 UTC
    };

    CInfluxFixture();
    ~CInfluxFixture();
    CInfluxFixture(const CInfluxFixture&) = delete;
    CInfluxFixture& operator=(const CInfluxFixture&) = delete;

    static bool Available();

    // Starts the server; false (with the reason in LastError) when it did not answer in time.
    bool Start();
    // Stops the server; its data stay until the fixture goes.
    void Stop();
    bool IsRunning() const;

    std::string Host() const { return "127.0.0.1"; }
    int HttpPort() const { return m_httpPort; }
    const std::string& LastError() const { return m_error; }
    const std::filesystem::path& Folder() const { return m_dir; }

    bool CreateDatabase(const std::string& name);
    // Writes line-protocol text (nanosecond times) to a database.
    bool WriteLines(const std::string& db, const std::string& lines);
    bool WritePoints(const std::string& db, const std::vector<Point>& points);
    // The line-protocol form of a point, with the escapes the format needs.
    static std::string LineOf(const Point& point);

    // One HTTP exchange with the server: the status (0 when no answer) and the body.
    long Post(const std::string& pathAndQuery, const std::string& body, std::string* reply = nullptr);
    long Get(const std::string& pathAndQuery, std::string* reply = nullptr);

private:
    bool StartOnce();
    bool WriteConfig();

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    int m_httpPort = 0;
    int m_rpcPort = 0;
    std::string m_error;
    bool m_stopped = false; // influxd was ended by a signal while it started
};

} // namespace qvpeers
