#pragma once
// The client's side of an echo measurement, shared by the benchmarks that compare a path
// with socat: it runs on threads of its own while pump() keeps the caller's thread (a run
// window's, or nobody's) going. Works on sockets and on ptys alike.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qvbench {

// Every wait on the path is bounded: a path that lost bytes ends the measurement.
inline constexpr int kIoPatienceMs = 20000;

// The two kinds of data the paths carry: random bytes, and log-like lines of words (which
// pack to about a quarter). The same bytes in every benchmark.
inline std::string EchoIncompressible(std::size_t n)
{
    std::string data(n, '\0');
    std::mt19937 rng(7);
    for (char& c : data)
        c = static_cast<char>(rng());
    return data;
}

inline std::string EchoText(std::size_t n)
{
    static const char* const words[] = {"device", "register", "value", "write", "read", "ok", "station",
                                        "PLC", "block", "DB1", "timeout", "retry", "=", "0x3F", "12.5"};
    std::mt19937 rng(11);
    std::string text;
    text.reserve(n + 32);
    while (text.size() < n) {
        text += words[rng() % std::size(words)];
        text += (rng() % 9 == 0) ? '\n' : ' ';
    }
    text.resize(n);
    return text;
}

inline bool ReadExactly(int fd, char* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kIoPatienceMs) <= 0)
            return false;
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

inline bool WriteAll(int fd, const char* data, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kIoPatienceMs) <= 0)
            return false;
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w <= 0)
            return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// The data written and read back at once: bytes per second, 0 when they did not come back
// whole.
inline double EchoThroughput(int fd, const std::string& data, const std::function<void()>& pump)
{
    const std::size_t bytes = data.size();
    std::string back(bytes, '\0');
    std::atomic<bool> done{false};
    bool ok = false;
    const auto start = std::chrono::steady_clock::now();
    auto end = start;
    std::thread writer([&] { WriteAll(fd, data.data(), data.size()); });
    // The time is taken where the last byte arrives, not when the pumping thread next looks.
    std::thread reader([&] {
        ok = ReadExactly(fd, back.data(), back.size());
        end = std::chrono::steady_clock::now();
        ok = ok && back == data;
        done = true;
    });
    while (!done)
        pump();
    writer.join();
    reader.join();
    const double seconds = std::chrono::duration<double>(end - start).count();
    return ok ? static_cast<double>(bytes) / seconds : 0.0;
}

// bytes incompressible bytes written and read back at once.
inline double EchoThroughput(int fd, std::size_t bytes, const std::function<void()>& pump)
{
    return EchoThroughput(fd, EchoIncompressible(bytes), pump);
}

// Median microseconds of one 64-byte exchange at a time; 0 when an exchange failed.
inline double EchoRoundTrip(int fd, int exchanges, const std::function<void()>& pump)
{
    std::vector<double> times;
    std::atomic<bool> done{false};
    std::thread client([&] {
        char out[64];
        char back[64];
        for (int i = 0; i < exchanges; ++i) {
            std::memset(out, 'a' + i % 26, sizeof out);
            const auto t0 = std::chrono::steady_clock::now();
            if (!WriteAll(fd, out, sizeof out) || !ReadExactly(fd, back, sizeof back) ||
                std::memcmp(out, back, sizeof out) != 0) {
                times.clear();
                break;
            }
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        done = true;
    });
    while (!done)
        pump();
    client.join();
    if (times.empty())
        return 0.0;
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

} // namespace qvbench
