/*
 * Turns the binary reply bodies of the administration requests into maps and lists of records.
 * Each decoder opens a Reader over the body and takes the fields strictly in wire order, so the
 * order of the Read calls is the format itself. The list decoders get a bounded loop limit from
 * Count, give up a record whose leading fields cannot be read, and otherwise store it even when
 * later fields are cut. The output containers are added to, not cleared, and in a map a record
 * already present wins over one from the body.
 */
#include "console/fleet/ASXRecords.h"

#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"

#include <algorithm>

namespace qvconsole {

using qvwire::CBinArchive;

namespace {

// Smallest encoding of each record (every text empty): a count can promise no more records
// than the bytes left can hold.
constexpr int kMinEnt = 32;
constexpr int kMinRootBox = 20;
constexpr int kMinShare = 20;
constexpr int kMinPreAssign = 16;
// Eight 16-bit words of time plus nine 4-byte fields, an empty text costing just its length word:
// 16 + 36 = 52. A minimum set above the real one would make Count refuse valid records, while one
// set too low only loosens the bound.
constexpr int kMinOpLog = 52;
constexpr int kMinUser = 52;
constexpr int kMinUserBox = 24;
constexpr int kMinShareBox = 24;
constexpr int kMinAccount = 8;
constexpr int kMinT3 = 24;

struct Reader {
    CBinArchive ar;
    explicit Reader(const Body& body)
        : ar(CBinArchive::kLoad, body.empty() ? nullptr : body.data(), static_cast<int>(body.size()))
    {
    }
    bool Failed() const { return ar.HasReadFailure(); }
    // Reads a count and caps it by the bytes behind it: with 50 bytes left and a minimum of 20, at
    // most 2 records are tried, whatever was announced. A failed read or a negative count gives 0,
    // so the caller's loop does not run.
    std::int32_t Count(int minSize)
    {
        std::int32_t n = 0;
        ar.ReadInt32(n);
        if (Failed() || n < 0)
            return 0;
        return std::min<std::int32_t>(n, ar.Remaining() / minSize);
    }
};

// A record goes into the list when its key was read; a failure later in it ends the list.
template <class T>
void Keep(TASXMap<T>& map, std::unique_ptr<T> record, const std::string& key)
{
    // The result is ignored: when the key is taken, the new record is destroyed here and the
    // decoder goes on with the next one.
    InsertASX(map, key, std::move(record));
}

void ReadShares(Reader& r, TASXShareMap& shares, std::int32_t* listed)
{
    const std::int32_t n = r.Count(kMinShare);
    for (std::int32_t i = 0; i < n && !r.Failed(); ++i) {
        auto share = std::make_unique<TASXShare>();
        r.ar.ReadString(share->account);
        if (r.Failed())
            break;
        r.ar.ReadInt64(share->tShare);
        r.ar.ReadInt64(share->tSecond);
        // Counted before the insert, so "Bob" followed by "bob" gives a count of 2 but a single
        // map entry, holding the times of the first.
        if (listed)
            ++*listed;
        const std::string key = ASXKey(share->account);
        shares.try_emplace(key, std::move(share));
    }
}

} // namespace

std::string ASXKey(const std::string& key)
{
    std::string lower = key;
    qvtext::StdStringToLower(lower);
    return lower;
}

// Ownership moves to the caller before the erase, which would otherwise destroy the share. A
// device's shareCount is not touched.
std::unique_ptr<TASXShare> TakeShare(TASXShareMap& shares, const std::string& account)
{
    const auto it = shares.find(ASXKey(account));
    if (it == shares.end())
        return nullptr;
    std::unique_ptr<TASXShare> share = std::move(it->second);
    shares.erase(it);
    return share;
}

void DecodeAppList(const Body& body, std::int32_t& options, TASXMap<CASXEnt>& apps)
{
    Reader r(body);
    r.ar.ReadInt32(options);
    const std::int32_t n = r.Count(kMinEnt);
    for (std::int32_t i = 0; i < n && !r.Failed(); ++i) {
        auto e = std::make_unique<CASXEnt>();
        r.ar.ReadString(e->name);
        if (r.Failed())
            break;
        r.ar.ReadString(e->description);
        r.ar.ReadInt64(e->tCreate);
        r.ar.ReadInt32(e->state);
        r.ar.ReadInt32(e->rights);
        r.ar.ReadString(e->bindingCodes);
        r.ar.ReadInt32(e->userCount);
        // The key is copied first because arguments may be evaluated in any order: reading e->name
        // in the same call as std::move(e) could go through an emptied pointer.
        const std::string key = e->name;
        Keep(apps, std::move(e), key);
    }
}

void DecodeRootAssigned(const Body& body, std::int32_t section, TASXMap<CASXBox>& boxes)
{
    Reader r(body);
    const std::int32_t n = r.Count(kMinRootBox);
    for (std::int32_t i = 0; i < n && !r.Failed(); ++i) {
        auto b = std::make_unique<CASXBox>();
        r.ar.ReadString(b->sn);
        if (r.Failed())
            break;
        r.ar.ReadInt32(b->uid);
        r.ar.ReadString(b->name);
        r.ar.ReadString(b->description);
        ReadShares(r, b->shares, &b->shareCount);
        const std::string key = b->sn;
        Keep(boxes, std::move(b), key);
    }
    // The pre-assignments begin where the devices end, so after a failure there is no known
    // position to read them from.
    if (section <= 0 || r.Failed())
        return;
    const std::int32_t m = r.Count(kMinPreAssign);
    for (std::int32_t i = 0; i < m && !r.Failed(); ++i) {
        auto b = std::make_unique<CASXBox>();
        r.ar.ReadString(b->assignedApp);
        r.ar.ReadString(b->sn);
        if (r.Failed())
            break;
        r.ar.ReadInt64(b->tAssigned);
        // The app comes first on the wire, but the device is the key. One already stored from the
        // first part keeps that record, and the app read here is dropped with the new one.
        const std::string key = b->sn;
        Keep(boxes, std::move(b), key);
    }
}

void DecodeOpLog(const Body& body, std::list<TASXOpLog>& log)
{
    Reader r(body);
    const std::int32_t n = r.Count(kMinOpLog);
    for (std::int32_t i = 0; i < n && !r.Failed(); ++i) {
        TASXOpLog e;
        // The time is collected whole before anything is stored, so an entry cut inside it is
        // discarded. One cut later is still appended, and the loop condition then ends the list.
        std::uint16_t w[8] = {};
        for (std::uint16_t& v : w)
            r.ar.ReadUInt16(v);
        if (r.Failed())
            break;
        e.time = {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
        r.ar.ReadString(e.source);
        r.ar.ReadInt32(e.sourceNo);
        r.ar.ReadString(e.target);
        r.ar.ReadInt32(e.itemCode);
        r.ar.ReadString(e.item);
        r.ar.ReadString(e.key);
        r.ar.ReadString(e.param);
        r.ar.ReadInt32(e.rtCode);
        r.ar.ReadString(e.result);
        log.push_back(std::move(e));
    }
}

void DecodeUserList(const Body& body, TASXMap<CASXUser>& users)
{
    Reader r(body);
    const std::int32_t n = r.Count(kMinUser);
    for (std::int32_t i = 0; i < n && !r.Failed(); ++i) {
        auto u = std::make_unique<CASXUser>();
        r.ar.ReadString(u->name);
        if (r.Failed())
            break;
        r.ar.ReadString(u->description);
        r.ar.ReadUInt32(u->counter);
        r.ar.ReadInt64(u->tCreate);
        r.ar.ReadInt64(u->tSecond);
        r.ar.ReadInt32(u->state);
        r.ar.ReadInt32(u->attributes);
        r.ar.ReadInt32(u->rights);
        std::int32_t skipped = 0;
        // Read only to move past a value no record keeps; without it the binding codes would be
        // read from the wrong offset. The second such read does the same for the next user's name.
        r.ar.ReadInt32(skipped);
        r.ar.ReadString(u->bindingCodes);
        r.ar.ReadInt32(skipped);
        const std::string key = u->name;
        Keep(users, std::move(u), key);
    }
}

// This reply carries no shares, so the share map of each new record stays empty.
void DecodeUserBoxes(const Body& body, TASXMap<CASXUserBox>& boxes)
{
    Reader r(body);
    const std::int32_t n = r.Count(kMinUserBox);
    for (std::int32_t i = 0; i < n && !r.Failed(); ++i) {
        auto b = std::make_unique<CASXUserBox>();
        r.ar.ReadString(b->sn);
        if (r.Failed())
            break;
        r.ar.ReadInt32(b->uid);
        r.ar.ReadInt32(b->state);
        r.ar.ReadString(b->name);
        r.ar.ReadString(b->description);
        r.ar.ReadString(b->bindingCode);
        const std::string key = b->sn;
        Keep(boxes, std::move(b), key);
    }
}

void DecodeShareList(const Body& body, TASXMap<CASXUserBox>& boxes, std::vector<std::string>& accounts)
{
    Reader r(body);
    const std::int32_t n = r.Count(kMinShareBox);
    for (std::int32_t i = 0; i < n && !r.Failed(); ++i) {
        auto b = std::make_unique<CASXUserBox>();
        r.ar.ReadString(b->sn);
        if (r.Failed())
            break;
        r.ar.ReadInt32(b->state); // attributes come before the uid here
        r.ar.ReadInt32(b->uid);
        r.ar.ReadString(b->name);
        r.ar.ReadString(b->description);
        // The record has no share count field, hence the null; the shares must still be read here
        // to reach the next device.
        ReadShares(r, b->shares, nullptr);
        const std::string key = b->sn;
        Keep(boxes, std::move(b), key);
    }
    if (r.Failed())
        return;
    const std::int32_t m = r.Count(kMinAccount);
    for (std::int32_t i = 0; i < m && !r.Failed(); ++i) {
        std::string name, unused;
        r.ar.ReadString(name);
        if (r.Failed())
            break;
        // The second text is discarded but must be consumed to reach the next name. Names are kept
        // in reply order with their letter case, duplicates included.
        r.ar.ReadString(unused);
        accounts.push_back(std::move(name));
    }
}

void DecodeT3Info(const Body& body, std::vector<TASXT3Entry>& entries)
{
    Reader r(body);
    const std::int32_t n = r.Count(kMinT3);
    for (std::int32_t i = 0; i < n && !r.Failed(); ++i) {
        TASXT3Entry e;
        r.ar.ReadString(e.account);
        if (r.Failed())
            break;
        r.ar.ReadString(e.text);
        r.ar.ReadString(e.data);
        // The trailing number and text are read into throwaways so that the next entry starts at
        // its account.
        std::int64_t unused64 = 0;
        std::string unused;
        r.ar.ReadInt64(unused64);
        r.ar.ReadString(unused);
        entries.push_back(std::move(e));
    }
}

// One record without a count or key, read straight through. No failure is reported to the caller,
// and DecodeUserCfg works the same way.
void DecodeAppCfg(const Body& body, TASXAppCfg& cfg)
{
    Reader r(body);
    r.ar.ReadString(cfg.description);
    r.ar.ReadString(cfg.bindingCodes);
    r.ar.ReadInt32(cfg.options);
}

void DecodeUserCfg(const Body& body, TASXUserCfg& cfg)
{
    Reader r(body);
    r.ar.ReadString(cfg.description);
    r.ar.ReadString(cfg.bindingCodes);
    r.ar.ReadInt32(cfg.rights);
    r.ar.ReadInt32(cfg.flags);
}

} // namespace qvconsole
