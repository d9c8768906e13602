#pragma once
// TZZFnMsg: one request or reply of the administration dialogs on the ZZ link. Texts hold
// GBK bytes. The body (blob) is owned by the message.
#include <cstdint>
#include <string>
#include <vector>

struct TZZFnMsg {
    std::int64_t tRecv = 0;       // arrival, seconds since 1970; set by the link on receipt
    std::int32_t nSeq = 0;        // call sequence; 0 marks a message without request
    std::int32_t nReserved = 0;   // value A
    std::string strReserved;      // text A
    std::int32_t nSection = 0;    // value B
    std::string strName;          // text B
    std::int32_t nCode = 0;       // request code (ZZ_REQ_*)
    std::int32_t nMode = 0;       // value C
    std::int32_t nParam = 0;      // value D
    std::string strKey;           // text C
    std::string strKey2;          // text D
    std::vector<std::uint8_t> body;
    std::int32_t nResult = 0;
    std::string strInfo;

    std::int32_t BodyLen() const { return static_cast<std::int32_t>(body.size()); }
    const std::uint8_t* BodyData() const { return body.empty() ? nullptr : body.data(); }

    // Drops the held body, then keeps a copy of the bytes when given and length > 0.
    void SetBlob(const void* bytes, std::int32_t length);
    // Drops the body and empties the texts.
    void Clear();
};
