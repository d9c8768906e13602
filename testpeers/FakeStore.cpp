/*
 * Builds module lists and packages as flat byte strings, and answers the store's framed requests
 * from settings a test can change while the server runs. Handle feeds received bytes to a frame
 * assembler, records each command and sends what Reply makes of it. Settings and records share
 * m_lock, so another thread can use the setters and getters during a connection; the drop request
 * and the connection count are atomics instead.
 */
#include "testpeers/FakeStore.h"

#include "common/wire/BinArchive.h"
#include "common/wire/Crypto.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"

#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cstring>

namespace qvpeers {

namespace {

// The bytes go out in the host's own order, with no swapping.
void PutStoreU32(std::string& out, std::uint32_t v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

// The length counts bytes, not characters, and no terminator follows; an empty text is just four
// zero bytes.
void PutStoreStr(std::string& out, const std::string& s)
{
    PutStoreU32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

std::string Pack(const std::string& raw)
{
    // compressBound gives the worst case, so the buffer usually starts too large; compress sets n
    // to the bytes written and the resize cuts off the rest.
    uLongf n = compressBound(raw.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    out.resize(n);
    return out;
}

} // namespace

std::string BuildStoreModuleList(const StoreStamp& stamp, const std::vector<StoreListEntry>& entries)
{
    std::string out;
    PutStoreU32(out, 1);
    out.append(reinterpret_cast<const char*>(stamp.data()), 16);
    PutStoreU32(out, 0);
    PutStoreU32(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        PutStoreU32(out, e.kind);
        PutStoreStr(out, e.name);
        PutStoreStr(out, e.desc);
        PutStoreStr(out, e.file);
        PutStoreStr(out, e.version);
        PutStoreU32(out, e.length);
        PutStoreStr(out, e.check);
        // Two empty texts close each entry, so an entry whose texts are all empty takes 36 bytes.
        PutStoreStr(out, "");
        PutStoreStr(out, "");
    }
    return out;
}

// The count is written as given and not compared with the entries, so a test can state one that
// does not match.
std::string BuildPackagePayload(const std::vector<PackageEntry>& entries, std::uint32_t count)
{
    std::string out;
    PutStoreU32(out, 0);
    PutStoreU32(out, count);
    for (const auto& e : entries) {
        PutStoreU32(out, e.flag);
        if (e.flag == 0)
            continue;
        PutStoreStr(out, e.folder);
        PutStoreStr(out, e.name);
        PutStoreU32(out, 0);
        PutStoreU32(out, 0);
        PutStoreU32(out, static_cast<std::uint32_t>(e.content.size()));
        out += e.content;
    }
    return out;
}

std::string WrapPackagePayload(const std::string& version, const std::string& payload, std::uint32_t rawLength,
                               std::uint32_t packedLengthDelta)
{
    const std::string packed = Pack(payload);
    std::string out;
    PutStoreU32(out, 0x51565031);
    PutStoreStr(out, "QVStore");
    PutStoreStr(out, "module");
    PutStoreStr(out, "");
    PutStoreStr(out, version);
    PutStoreStr(out, "");
    PutStoreU32(out, 0);
    PutStoreU32(out, 0);
    PutStoreU32(out, rawLength);
    // The addition is unsigned and wraps: a delta of 0xFFFFFFFF states one byte less than the
    // packed data has.
    PutStoreU32(out, static_cast<std::uint32_t>(packed.size()) + packedLengthDelta);
    out += packed;
    // Taken last, over header and packed data together, so a package with false lengths still
    // carries a matching trailer.
    const auto digest = qvwire::Md5(out.data(), out.size());
    out.append(reinterpret_cast<const char*>(digest.data()), 16);
    return out;
}

std::string BuildModulePackage(const std::string& version, const std::vector<PackageEntry>& entries)
{
    const std::string payload = BuildPackagePayload(entries, static_cast<std::uint32_t>(entries.size()));
    return WrapPackagePayload(version, payload, static_cast<std::uint32_t>(payload.size()));
}

// Computes the digest afresh instead of reading the trailer, so the two differ if the package was
// altered after it was built. Under 16 bytes there is no trailer and the result is empty.
std::string PackageCheck(const std::string& package)
{
    // The trailer is the MD5 of the bytes before it.
    return package.size() < 16 ? std::string() : qvwire::Md5Hex(package.data(), package.size() - 16);
}

CFakeStore::CFakeStore() = default;

CFakeStore::~CFakeStore()
{
    // Must happen here, while the members that Handle uses still exist; the base destructor runs
    // after they are gone.
    Stop();
}

void CFakeStore::SetStamp(const StoreStamp& stamp)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stamp = stamp;
}

void CFakeStore::SetModuleList(const std::string& list, std::uint32_t flags, std::uint16_t subCode)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_list = list;
    m_listFlags = flags;
    m_listSubCode = subCode;
}

void CFakeStore::SetExtraReplyBytes(const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_extra = bytes;
}

std::vector<std::uint16_t> CFakeStore::Commands() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

std::string CFakeStore::FirstRequest() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_first;
}

void CFakeStore::DropConnection()
{
    m_drop = true;
}

// Locks m_lock itself, so the caller must not hold it. An unknown command gives an empty string,
// without the extra bytes, and Handle then sends nothing.
std::string CFakeStore::Reply(std::uint16_t command)
{
    std::lock_guard<std::mutex> guard(m_lock);
    qvwire::RPFrameHeader header;
    header.command = command;
    std::string body;
    if (command == 1010 || command == 1000) {
        body.assign(reinterpret_cast<const char*>(m_stamp.data()), 16);
    } else if (command == 1100) {
        header.flags = m_listFlags;
        header.subCode = m_listSubCode;
        const std::string packed = Pack(m_list);
        PutStoreU32(body, static_cast<std::uint32_t>(m_list.size()));
        PutStoreU32(body, static_cast<std::uint32_t>(packed.size()));
        body += packed;
    } else {
        return {};
    }
    const auto frame = qvwire::BuildRPFrame(qvwire::RP_MARKERS_RT, header, body.data(),
                                            static_cast<std::ptrdiff_t>(body.size()));
    return std::string(frame.begin(), frame.end()) + m_extra;
}

void CFakeStore::Handle(int fd)
{
    qvwire::CRPFrameAssembler reader(nullptr, qvwire::UpdaterStoreReader());
    char buf[4096];
    ++m_connections;
    // Discards a drop request made before this connection, which would otherwise end it at once.
    m_drop = false;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
        // The timeout limits how long a drop request waits on an idle connection to about 50 ms.
        const int ready = ::poll(fds, 2, 50);
        if (ready < 0 || fds[1].revents)
            return;
        if (m_drop.exchange(false))
            return;
        if (ready == 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Filled once and kept across later connections: at most 28 bytes, fewer if the first
            // read was shorter.
            if (m_first.empty())
                m_first.assign(buf, static_cast<std::size_t>(std::min<ssize_t>(n, 28)));
        }
        reader.Feed(buf, static_cast<std::size_t>(n));
        // One read can bring several frames or only part of one, so all complete frames are
        // answered before reading on.
        while (auto frame = reader.TakePlainFrame()) {
            const std::uint16_t command = frame->Header().command;
            {
                // Recorded before the reply, so unanswered commands are listed too; the inner
                // scope releases the lock that Reply takes next.
                std::lock_guard<std::mutex> guard(m_lock);
                m_commands.push_back(command);
            }
            const std::string reply = Reply(command);
            if (!reply.empty() && !SendAll(fd, reply))
                return;
        }
    }
}

} // namespace qvpeers
