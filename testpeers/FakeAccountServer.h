#pragma once
// CFakeAccountServer: the account server on 127.0.0.1 for the account library's tests.
//
// It reads V1 frames and answers UM_CMD_ACCOUNT (9000, sub-commands 1 to 5),
// UM_CMD_USER_ADMIN (9001, 100 list and 101 modify, packed and scrambled) and
// UM_CMD_FETCH_ONLINE (9010) from a script; every request is recorded with its payload
// opened (the sealed JSON of a 9000, the unpacked block of a 9001). It keeps its own codec
// of the bodies, so the library is checked against an independent reader and writer.
//
// It runs on a thread of its own; every public method may be called from any thread.
#include "common/wire/RPFrame.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvpeers {

struct FakeAccountUser {
    std::string name;
    std::string desc;
    std::int32_t regDate = 0;
    std::int32_t kept = 0;
    std::int32_t rights = 0;
    std::string extra1;
    std::string extra2;
};

// The users of the demo's account server (the demo run and the README's picture list these).
std::vector<FakeAccountUser> DemoAccountUsers();

struct FakeAccountRequest {
    qvwire::RPFrameHeader header;
    std::uint32_t word0 = 0; // first header word as received
    std::vector<std::uint8_t> body;
    // 9000: the request body and its sealed JSON, opened.
    std::int32_t reserved = 0;
    std::int32_t sealedLength = 0;
    int openResult = -1; // 0 when the JSON opened under the key
    std::string json;
    // 9001: the unpacked block and its fields.
    bool unpacked = false;
    std::int32_t rawLength = 0;
    std::int32_t packedLength = 0;
    std::string block;
    std::uint32_t time = 0;
    std::string admin;
    std::string password;
    std::optional<FakeAccountUser> modified; // 101
    std::vector<std::string> trailing;       // 101: the strings after extra 2
};

// The answer to one 9000 sub-command.
struct FakeAccountReply {
    bool answer = true;
    std::int32_t result = 0;
    std::string reason;
    std::optional<std::string> payloadJson; // sealed into the reply when set
    std::optional<std::vector<std::uint8_t>> rawBody; // this body instead
};

class CFakeAccountServer {
public:
    CFakeAccountServer();
    ~CFakeAccountServer();
    CFakeAccountServer(const CFakeAccountServer&) = delete;
    CFakeAccountServer& operator=(const CFakeAccountServer&) = delete;

    bool Start();
    void Stop();
    int Port() const { return m_port; }

    void SetKey(const std::string& key);
    void SetAddends(const std::array<std::uint8_t, 8>& addends);
    void SetReply(std::uint32_t subCommand, const FakeAccountReply& reply);
    void SetUsers(std::vector<FakeAccountUser> users);
    // Answer 100 (on by default); 101 is echoed with error 0.
    void SetAnswerList(bool on) { m_answerList = on; }
    // The name the 101 reply carries in place of the request's (nullopt: the request's).
    void SetModifyReplyName(std::optional<std::string> name);
    void SetOnlineValue(const std::string& value);
    // Not reading: received bytes stay in the kernel and the client's sends back up.
    void SetReading(bool reading) { m_reading = reading; }

    // To every client: one frame, or raw bytes.
    void SendFrame(std::uint16_t command, std::uint32_t subCommand, const std::vector<std::uint8_t>& body);
    void SendRaw(const std::vector<std::uint8_t>& bytes);
    void CloseClients();

    std::vector<FakeAccountRequest> Requests() const;
    std::size_t CountRequests(std::uint16_t command, std::optional<std::uint32_t> subCommand = {}) const;
    std::size_t Connections() const;
    std::size_t OpenClients() const;

    // The codec, for tests that build replies by hand.
    std::vector<std::uint8_t> PackAdmin(const std::string& block) const;
    static std::vector<std::uint8_t> AccountReplyBody(std::int32_t result, const std::string& reason,
                                                      const std::vector<std::uint8_t>* sealed);
    static std::string ListBlock(const std::vector<FakeAccountUser>& users);
    static std::string ModifyBlock(std::int32_t error, const FakeAccountUser& user);

private:
    struct Client;

    void Loop();
    void Accept();
    void Read(Client& client);
    void OnFrame(Client& client, const qvwire::CRPFrame& frame);
    void Answer(Client& client, const FakeAccountRequest& request);
    void Write(int fd, const std::vector<std::uint8_t>& bytes);
    void WriteFrame(int fd, std::uint16_t command, std::uint32_t subCommand, const std::vector<std::uint8_t>& body);

    mutable std::mutex m_lock;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reading{true};
    std::atomic<bool> m_answerList{true};
    std::thread m_thread;
    int m_listen = -1;
    int m_port = 0;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::size_t m_accepted = 0;

    std::string m_key;
    std::array<std::uint8_t, 8> m_addends{};
    std::map<std::uint32_t, FakeAccountReply> m_replies;
    std::vector<FakeAccountUser> m_users;
    std::optional<std::int32_t> m_modifyError{0};
    std::optional<std::string> m_modifyName;
    std::string m_online;
    std::vector<FakeAccountRequest> m_requests;
};

} // namespace qvpeers
