/*
 * Writes the user-administration request block and reads the two kinds of reply block into users.
 * The blocks are the unpacked form, so PackUserAdmin follows the writer and UnpackUserAdmin comes
 * before the parsers. Fields carry no tags: the order of the reads and writes is the format.
 */
#include "accounts/link/UserAdminBlock.h"

#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"

namespace qvaccounts {

using qvwire::CBinArchive;

namespace {

constexpr int kReplyLeadIn = 32;
// The smallest row of a list reply: seven strings (4 bytes each when empty), three int32.
constexpr int kMinListRow = 7 * 4 + 3 * 4;

// The last three strings are thrown away but still have to be read, since in a list the next row
// starts right after them.
void ReadUserTail(CBinArchive& ar, CUser& user)
{
    ar.ReadString(user.m_strExtra1);
    ar.ReadString(user.m_strExtra2);
    std::string discarded;
    for (int i = 0; i < 3; ++i)
        ar.ReadString(discarded);
}

} // namespace

// The list keeps ownership; the pointer is good until FreeAll or the end of the list.
CUser* CUserList::FindByName(const std::string& name) const
{
    for (const auto& u : m_users)
        if (qvtext::CompareNoCase(u->m_strName.c_str(), name.c_str()) == 0)
            return u.get();
    return nullptr;
}

std::string UserAdminRequestBlock(std::uint32_t time, const std::string& admin,
                                  const std::string& password, const CUser* modified)
{
    // The fixed parts fit in each 64: counting 4 bytes per string beyond its text, the lead-in,
    // two strings and the int32 take 44, and a modified user adds 32.
    std::size_t size = 64 + admin.size() + password.size();
    if (modified)
        size += modified->m_strName.size() + modified->m_strDesc.size() + modified->m_strExtra1.size() +
                modified->m_strExtra2.size() + 64;
    CBinArchive ar(static_cast<int>(size));
    ar.WriteUInt32(time);
    const std::uint8_t zero[28] = {};
    ar.WriteRaw(zero, sizeof zero);
    ar.WriteString(admin);
    ar.WriteString(password);
    ar.WriteInt32(0);
    if (modified) {
        ar.WriteString(modified->m_strName);
        ar.WriteString(modified->m_strDesc);
        ar.WriteInt32(modified->m_nRights);
        ar.WriteString(modified->m_strExtra1);
        ar.WriteString(modified->m_strExtra2);
        for (int i = 0; i < 3; ++i)
            ar.WriteString({});
    }
    return std::string(reinterpret_cast<const char*>(ar.Buffer()), static_cast<std::size_t>(ar.Length()));
}

std::optional<std::vector<CUser>> ParseUserListBlock(const std::string& block)
{
    CBinArchive ar(CBinArchive::kLoad, block.data(), static_cast<int>(block.size()));
    ar.Skip(kReplyLeadIn);
    std::int32_t unused = 0;
    std::int32_t count = 0;
    ar.ReadInt32(unused);
    ar.ReadInt32(count);
    // Bounds the allocation below by the bytes present: with 100 bytes left and 40 per smallest
    // row, a count above 2 is refused.
    if (ar.HasReadFailure() || count < 0 || count > ar.Remaining() / kMinListRow)
        return std::nullopt;
    std::vector<CUser> users(static_cast<std::size_t>(count));
    for (CUser& u : users) {
        ar.ReadString(u.m_strName);
        ar.ReadString(u.m_strDesc);
        ar.ReadInt32(u.m_nRegDate);
        ar.ReadInt32(u.m_nKept);
        ar.ReadInt32(u.m_nRights);
        ReadUserTail(ar, u);
    }
    // One check covers all rows, so a cut in any of them discards the whole list.
    if (ar.HasReadFailure())
        return std::nullopt;
    return users;
}

std::optional<TModifyReply> ParseModifyBlock(const std::string& block)
{
    CBinArchive ar(CBinArchive::kLoad, block.data(), static_cast<int>(block.size()));
    ar.Skip(kReplyLeadIn);
    TModifyReply r;
    std::int32_t unused = 0;
    ar.ReadInt32(unused);
    ar.ReadInt32(r.error);
    ar.ReadString(r.user.m_strName);
    ar.ReadString(r.user.m_strDesc);
    // This reply has no date or kept value, so those two members stay 0.
    ar.ReadInt32(r.user.m_nRights);
    ReadUserTail(ar, r.user);
    // Only a cut block gives nullopt; an error number from the server is returned in r.error, and
    // the user fields must be present even then.
    if (ar.HasReadFailure())
        return std::nullopt;
    return r;
}

} // namespace qvaccounts
