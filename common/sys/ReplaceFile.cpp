#include "common/sys/ReplaceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace qvsys {

namespace fs = std::filesystem;

namespace {

bool Fail(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
    return false;
}

} // namespace

bool ReplaceFileContents(const fs::path& target, const void* data, std::size_t size, std::string* error)
{
    // One temporary name per writer, so two writers never share a half-written file.
    static std::atomic<unsigned> serial{0};
    fs::path temp = target;
    temp += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial++);

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return Fail(error, "cannot create " + temp.string(), errno);
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    int err = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return Fail(error, "cannot write " + target.string(), err);
    }
    return true;
}

} // namespace qvsys
