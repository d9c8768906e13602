#pragma once
// The unpacked blocks of UM_CMD_USER_ADMIN and the users they carry.
//
// Request:  uint32 time | 28 zero bytes | string admin | string password | int32 0
//           [101: string name | string desc | int32 rights | string extra1 | string extra2
//                 | three empty strings]
// Reply:    32 bytes not examined, then
//           100: int32 | int32 count | count x (string name | string desc | int32 date
//                | int32 kept | int32 rights | string extra1 | string extra2 | 3 strings)
//           101: int32 | int32 error | string name | string desc | int32 rights
//                | string extra1 | string extra2 | 3 strings
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvaccounts {

// Rights bits shown and edited by the dialogs; other bits are carried as received.
inline constexpr std::int32_t kRightSystemAdmin = 0x1;
inline constexpr std::int32_t kRightDeviceSelfAuth = 0x2;

struct CUser {
    std::string m_strName;
    std::string m_strDesc;
    std::int32_t m_nRegDate = 0;
    std::int32_t m_nKept = 0; // received with the user; neither shown nor sent
    std::int32_t m_nRights = 0;
    std::string m_strExtra1;
    std::string m_strExtra2;
};

// The users of the last list reply, owned, in list order.
class CUserList {
public:
    void Append(std::unique_ptr<CUser> user) { m_users.push_back(std::move(user)); }
    void FreeAll() { m_users.clear(); }
    // The first user of that name, compared without regard to letter case; null when none.
    CUser* FindByName(const std::string& name) const;
    std::size_t Count() const { return m_users.size(); }
    CUser* At(std::size_t i) const { return m_users[i].get(); }

private:
    std::vector<std::unique_ptr<CUser>> m_users;
};

// The request block: the time lead-in, the administrator and, for 101, the user.
std::string UserAdminRequestBlock(std::uint32_t time, const std::string& admin,
                                  const std::string& password, const CUser* modified = nullptr);

// The rows of a list reply; nullopt when the block is cut or its count is negative or more
// than the rows its bytes could hold.
std::optional<std::vector<CUser>> ParseUserListBlock(const std::string& block);

struct TModifyReply {
    std::int32_t error = 0;
    CUser user; // name, description, rights and the two extras
};
std::optional<TModifyReply> ParseModifyBlock(const std::string& block);

} // namespace qvaccounts
