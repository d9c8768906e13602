/*
 * Checks the archive form of TTagValue: a header of 25 bytes followed by a payload that depends on
 * the kind. Encode() and Decode() run the same Serialize method in its two directions, and
 * EveryKind() supplies filled values on which round trips, copies and cuts are tried. Other tests
 * compare exact bytes, feed in false lengths, or look at the text forms and at what resetting and
 * copying keep. The last test does the same for TAppEvent and its stream methods.
 */
#include "common/wire/BinArchive.h"
#include "common/wire/TagValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using qvwire::CBinArchive;
using qvwire::TAppEvent;
using qvwire::TBoxEventMsg;
using qvwire::TCountedStr;
using qvwire::TQVValueWrite;
using qvwire::TTagDataBlock;
using qvwire::TTagSoeValue;
using qvwire::TTagValue;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Takes a non-const reference because Serialize both saves and loads; the way the archive was
// constructed decides the direction.
Bytes Encode(TTagValue& v)
{
    CBinArchive ar(0x10000);
    v.Serialize(ar);
    EXPECT_FALSE(ar.HasOverflow());
    auto p = ar.Payload();
    return Bytes(p.begin(), p.end());
}

// Decodes one value; `failed` tells whether the archive hit a shortage.
TTagValue Decode(const Bytes& bytes, bool* failed = nullptr, int* consumed = nullptr)
{
    // The archive is opened for reading over the caller's bytes. How far it got and whether it ran
    // short are asked after Serialize, since a shortage shows up as a state of the archive and not
    // as an exception.
    CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    TTagValue v;
    v.Serialize(ar);
    if (failed)
        *failed = ar.HasReadFailure();
    if (consumed)
        *consumed = ar.Position();
    return v;
}

TTagDataBlock SampleDataBlock()
{
    TTagDataBlock r;
    r.param1 = 1;
    r.param2 = -2;
    r.block1 = {1, 2, 3};
    r.text.Assign("\xC9\xE8\xB1\xB8"); // GBK text
    return r;
}

TTagSoeValue SampleSoe()
{
    TTagSoeValue r;
    r.param1 = 9;
    r.value = 3;
    r.text1.Assign("a");
    r.text3.Assign("ccc");
    r.param2 = 77;
    r.text4.Assign("d");
    return r;
}

TQVValueWrite SampleValueWrite()
{
    TQVValueWrite r;
    r.param1 = 1;
    r.pointName.Assign("P1");
    r.valueType = 2;
    r.value.Assign("3.5");
    r.block = {0xFF, 0};
    r.param4 = -1;
    r.text.Assign("t");
    return r;
}

TAppEvent SampleAppEvent()
{
    TAppEvent e;
    e.uid = 11;
    e.transCode = 12;
    e.source.Assign("src");
    e.sourceModule = 13;
    e.tagName.Assign("T");
    e.timeSec = 1700000000;
    e.timeMs = 250;
    e.content.Assign("content");
    // The type must say float to go with the value set by SetValueFloat.
    e.valueVt = TAppEvent::kValueTypeFloat;
    e.SetValueFloat(1.5f);
    e.userData = 99;
    e.rsv.Assign("r");
    return e;
}

TBoxEventMsg SampleEventMsg()
{
    TBoxEventMsg m;
    m.code = TBoxEventMsg::kCodeStateChange;
    m.boxSn.Assign("SN0001");
    m.state = 1;
    m.address = 0xC0A80001;
    m.content.Assign("online");
    m.block = {7};
    return m;
}

// One value of every kind, records filled.
std::vector<TTagValue> EveryKind()
{
    // The index equals the kind: values[0] stays at kind 0, 1 to 8 hold the known payloads, and 9
    // stands for a kind without a known payload.
    std::vector<TTagValue> values(10);
    values[1].SetInt32(-42);
    values[2].SetDouble(-0.125);
    values[3].SetString(std::string_view("te\0xt", 5));
    values[4].SetDataBlock(SampleDataBlock());
    values[5].SetSoe(SampleSoe());
    values[6].SetValueWrite(SampleValueWrite());
    values[7].SetAppEvent(SampleAppEvent());
    values[8].SetEventMsg(SampleEventMsg());
    values[9].SetEmptyKind(9);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The header is filled after the setters have run, because SetAppEvent overwrites the time
        // with that of its event. That is also why the header shows 999 ms while the event inside
        // kind 7 keeps 250. The ids differ from value to value, so mixed-up values would show.
        values[i].boxId = 100 + static_cast<int>(i);
        values[i].reserved = -1;
        values[i].sensorId = 200 + static_cast<int>(i);
        values[i].timeSec = 1700000000;
        values[i].timeMs = 999;
        values[i].quality = 192;
    }
    return values;
}

} // namespace

TEST(TagValue, Kind1ValueIs29BytesByteForByte)
{
    TTagValue v;
    v.SetInt32(42);
    v.boxId = 5;
    v.sensorId = 7;
    // One zero byte comes first, then boxId, reserved, sensorId and timeSec with 4 bytes each,
    // then timeMs, timeReserved, quality and the kind with 2 each: 1 + 16 + 8 = 25. The kind lies
    // at offset 23 and the number 42 at offset 25, low byte first.
    const Bytes expected = {0x00, 5, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 1, 0, 42, 0, 0, 0};
    EXPECT_EQ(Encode(v), expected);
    // Starts with the opposite of the expected result, so the check fails if Decode() does not set
    // it.
    bool failed = true;
    TTagValue back = Decode(expected, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(back.GetKind(), TTagValue::kInt32);
    EXPECT_EQ(back.Int32(), 42);
    EXPECT_EQ(back.boxId, 5);
    EXPECT_EQ(back.sensorId, 7);
}

TEST(TagValue, HeaderFieldsLieInOrder)
{
    TTagValue v;
    v.SetDouble(1.0);
    // Each byte of the header gets a value of its own, so a swapped field or a wrong byte order
    // changes the result.
    v.boxId = 0x01020304;
    v.reserved = 0x05060708;
    v.sensorId = 0x090A0B0C;
    v.timeSec = 0x11121314;
    v.timeMs = 0x1516;
    v.timeReserved = 0x1718;
    v.quality = 0x191A;
    // The last eight bytes are the double 1.0, whose bits are 0x3FF0000000000000, low byte first.
    const Bytes expected = {0x00, 4, 3, 2, 1, 8, 7, 6, 5, 0x0C, 0x0B, 0x0A, 9, 0x14, 0x13, 0x12,
                            0x11, 0x16, 0x15, 0x18, 0x17, 0x1A, 0x19, 2, 0,
                            0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(Encode(v), expected);
}

TEST(TagValue, EveryKindRoundTrips)
{
    auto values = EveryKind();
    for (auto& v : values) {
        SCOPED_TRACE(v.GetKind());
        const Bytes bytes = Encode(v);
        bool failed = true;
        int consumed = 0;
        TTagValue back = Decode(bytes, &failed, &consumed);
        EXPECT_FALSE(failed);
        // The reader must stop exactly at the end of the value. In a row of values, a reader that
        // takes too much or too little would garble the next one.
        EXPECT_EQ(consumed, static_cast<int>(bytes.size()));
        EXPECT_EQ(back.GetKind(), v.GetKind());
        EXPECT_EQ(back.boxId, v.boxId);
        EXPECT_EQ(back.reserved, v.reserved);
        EXPECT_EQ(back.sensorId, v.sensorId);
        EXPECT_EQ(back.timeSec, v.timeSec);
        EXPECT_EQ(back.timeMs, v.timeMs);
        EXPECT_EQ(back.quality, v.quality);
        // Encoding again also covers what is not compared by name above, such as timeReserved and
        // the payload.
        EXPECT_EQ(Encode(back), bytes);
    }
    // The records themselves, field by field.
    auto backOf = [](TTagValue& v) { return Decode(Encode(v)); };
    EXPECT_EQ(backOf(values[1]).Int32(), -42);
    EXPECT_EQ(backOf(values[2]).Double(), -0.125);
    EXPECT_EQ(backOf(values[3]).Text()->Bytes(), std::string_view("te\0xt", 5));
    EXPECT_EQ(*backOf(values[4]).DataBlock(), SampleDataBlock());
    EXPECT_EQ(*backOf(values[5]).Soe(), SampleSoe());
    EXPECT_EQ(*backOf(values[6]).ValueWrite(), SampleValueWrite());
    EXPECT_EQ(*backOf(values[7]).AppEvent(), SampleAppEvent());
    EXPECT_EQ(*backOf(values[8]).EventMsg(), SampleEventMsg());
}

TEST(TagValue, UnknownKindCarriesOnlyTheHeader)
{
    Bytes bytes(TTagValue::kHeaderBytes, 0);
    // Offset 23 is the low byte of the kind. The value 9 has no payload the reader knows, so it
    // stops after the header; that is no failure, but it also means that extra bytes are not
    // skipped.
    bytes[23] = 9;
    bytes.insert(bytes.end(), {1, 2, 3, 4}); // the next value's bytes: not ours
    bool failed = true;
    int consumed = 0;
    TTagValue v = Decode(bytes, &failed, &consumed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(consumed, 25);
    EXPECT_EQ(v.GetKind(), 9);
    // Format names the kind when there is nothing to show, while ToString stays empty.
    EXPECT_EQ(v.Format(), "null.9");
    EXPECT_EQ(v.ToString(), "");
}

TEST(TagValue, EmptyTextAndMissingRecordsArchiveTheirMarkersOnly)
{
    TTagValue text;
    text.SetString("");
    Bytes bytes = Encode(text);
    // The 25 header bytes and a text length of 0 in four bytes.
    ASSERT_EQ(bytes.size(), 29u);
    EXPECT_EQ(Bytes(bytes.begin() + 25, bytes.end()), (Bytes{0, 0, 0, 0}));
    TTagValue back = Decode(bytes);
    EXPECT_EQ(back.GetKind(), TTagValue::kText);
    ASSERT_NE(back.Text(), nullptr);
    // After reading, the text object exists but holds no text, so callers must tell a null Text()
    // from an empty one.
    EXPECT_FALSE(back.Text()->HasText());
    EXPECT_EQ(back.Format(), "");

    for (std::int16_t kind = TTagValue::kDataBlock; kind <= TTagValue::kEventMsg; ++kind) {
        SCOPED_TRACE(kind);
        TTagValue v;
        v.SetEmptyKind(kind);
        bytes = Encode(v);
        // For kinds 4 to 8 a single byte after the header tells whether a record follows. With 0
        // the value ends there, and it reads back with its kind but without a record.
        ASSERT_EQ(bytes.size(), 26u);
        EXPECT_EQ(bytes[25], 0);
        bool failed = true;
        TTagValue r = Decode(bytes, &failed);
        EXPECT_FALSE(failed);
        EXPECT_EQ(r.GetKind(), kind);
        // An accessor returns null both when the kind is a different one and when the kind fits
        // but the record is missing.
        EXPECT_EQ(r.DataBlock(), nullptr);
        EXPECT_EQ(r.AppEvent(), nullptr);
        EXPECT_EQ(r.EventMsg(), nullptr);
    }
}

TEST(TagValue, RecordLayouts)
{
    // Kind 7: int32 version, defaults 0, 300, 0, 3, and a float value as its 4 bytes.
    TAppEvent e;
    e.valueVt = TAppEvent::kValueTypeFloat;
    e.SetValueFloat(1.0f);
    TTagValue v;
    v.SetAppEvent(e);
    Bytes bytes = Encode(v);
    // Skips the 25 header bytes and the marker byte that announces the record.
    Bytes record(bytes.begin() + 26, bytes.end());
    // The version, 17 int32 and (empty) text fields and the two int16 of Time lie before Value.VT.
    const std::size_t vtAt = 4 + 17 * 4 + 2 * 2;
    // vtAt comes to 4 + 68 + 4 = 76. After it follow the value type, the 4 bytes of the value,
    // five int32 of which the first four are the params, and the length of an empty text, 108
    // bytes together.
    ASSERT_EQ(record.size(), vtAt + 4 + 4 + 5 * 4 + 4);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{0, 0, 0, 0}));
    // Value type 2, then 1.0f, whose bits are 0x3F800000, low byte first.
    EXPECT_EQ(Bytes(record.begin() + vtAt, record.begin() + vtAt + 8), (Bytes{2, 0, 0, 0, 0, 0, 0x80, 0x3F}));
    // The params 0, 300, 0 and 3; 300 is 0x012C and appears as 2C 01 00 00.
    EXPECT_EQ(Bytes(record.begin() + vtAt + 8, record.begin() + vtAt + 24),
              (Bytes{0, 0, 0, 0, 0x2C, 1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}));

    // Kind 5: int16 version, then the fields; Format shows its value field.
    TTagSoeValue soe;
    soe.value = 3;
    soe.text1.Assign("x");
    v.SetSoe(soe);
    bytes = Encode(v);
    // Byte 25 is the marker 1, followed by two bytes of version. The value 3 comes after one zero
    // int32, and the text "x" has its length 1 in front. The remaining fields are empty or zero.
    EXPECT_EQ(Bytes(bytes.begin() + 25, bytes.end()),
              (Bytes{1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0, 0, 0, 0, 0,
                     0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TagValue, TextForms)
{
    struct Case { TTagValue value; const char* format; const char* toString; };
    std::vector<Case> cases(8);
    cases[0].value.SetInt32(7);
    cases[1].value.SetDouble(1.5);
    cases[2].value.SetString("abc");
    TTagSoeValue soe;
    soe.value = 3;
    // With a record, Format gives the value and a tag while ToString gives nothing. Without one,
    // Format falls back to "null.5", and an event shows "null.7" even when its record is present.
    cases[3].value.SetSoe(soe);
    cases[4].value.SetEmptyKind(TTagValue::kSoe);
    cases[5].value.SetAppEvent(TAppEvent{});
    // Written as a subtraction because 2147483648 does not fit into an int of 32 bits, so a minus
    // sign in front of it would not give an int.
    cases[6].value.SetInt32(-2147483647 - 1);
    // cases[7] stays kind 0
    const std::pair<const char*, const char*> expected[] = {
        {"7", "7"}, {"1.500000", "1.500000"}, {"abc", "abc"}, {"3 [SOE]", ""},
        {"null.5", ""}, {"null.7", ""}, {"-2147483648", "-2147483648"}, {"null.0", ""}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].value.Format(), expected[i].first);
        EXPECT_EQ(cases[i].value.ToString(), expected[i].second);
        EXPECT_EQ(cases[i].value.ToStdString(), expected[i].second);
    }
    TTagValue big;
    big.SetDouble(1e300); // longer than any fixed buffer
    // 1e300 has 301 digits before the point, then come the point and six decimals: 308 characters
    // in all.
    EXPECT_EQ(big.Format().size(), 301u + 7u);
}

TEST(TagValue, ClearKeepsTimeAndQualityAndLeavesKindZeroAlone)
{
    TTagValue none;
    none.boxId = 1;
    none.sensorId = 2;
    none.user1 = 3;
    // On a value of kind 0 the call changes nothing, so ids set in advance survive it.
    none.Clear();
    EXPECT_EQ(none.boxId, 1);
    EXPECT_EQ(none.sensorId, 2);
    EXPECT_EQ(none.user1, 3);

    TTagValue v;
    v.SetEventMsg(SampleEventMsg());
    v.boxId = 1; v.reserved = 2; v.sensorId = 3; v.user1 = 4; v.user2 = 5;
    v.timeSec = 6; v.timeMs = 7; v.quality = 8;
    // On a filled value the record is dropped and the ids and user fields go to 0, but time and
    // quality stay. Code that reuses a value must set these itself if the old ones are not wanted.
    v.Reset();
    EXPECT_EQ(v.GetKind(), TTagValue::kNone);
    EXPECT_EQ(v.EventMsg(), nullptr);
    EXPECT_EQ(v.boxId + v.reserved + v.sensorId + v.user1 + v.user2, 0);
    EXPECT_EQ(v.timeSec, 6);
    EXPECT_EQ(v.timeMs, 7);
    EXPECT_EQ(v.quality, 8);
}

TEST(TagValue, SettersAndAssignCopyDeeplyAndSurviveSelfCopies)
{
    TTagValue v;
    v.SetDataBlock(SampleDataBlock());
    // The argument lies inside the value being set. The setter has to copy it before letting go of
    // the old record, or it would read freed memory.
    v.SetDataBlock(*v.DataBlock());
    EXPECT_EQ(*v.DataBlock(), SampleDataBlock());
    v.SetValueWrite(SampleValueWrite());
    v.SetValueWrite(*v.ValueWrite());
    EXPECT_EQ(*v.ValueWrite(), SampleValueWrite());
    v.SetString("abc");
    // The same danger with a view into the value's own text.
    v.SetString(v.Text()->Bytes());
    EXPECT_EQ(v.Format(), "abc");

    auto values = EveryKind();
    for (auto& original : values) {
        SCOPED_TRACE(original.GetKind());
        original.user1 = 31;
        original.user2 = 32;
        TTagValue copy;
        // The target holds another kind beforehand, so Assign has to replace a payload and not
        // just fill an empty value.
        copy.SetInt32(5);
        copy.Assign(original);
        // user1 and user2 are not part of the archived bytes, so comparing encodings would not
        // notice if they were lost. That is why they are checked directly.
        EXPECT_EQ(copy.user1, 31);
        EXPECT_EQ(copy.user2, 32);
        EXPECT_EQ(Encode(copy), Encode(original));
        // Assigning a value to itself must not clear it before copying.
        copy.Assign(copy);
        EXPECT_EQ(Encode(copy), Encode(original));
    }
    // Deep: changing the copy's record leaves the original's alone.
    TTagValue copy = values[8];
    // Two different addresses show that the copy owns a record of its own; a shared one would tie
    // the two values together.
    EXPECT_NE(copy.EventMsg(), values[8].EventMsg());

    // A text-less kind-3 value stays kind 3 when copied.
    TTagValue textless;
    textless.SetEmptyKind(TTagValue::kText);
    TTagValue c2 = textless;
    EXPECT_EQ(c2.GetKind(), TTagValue::kText);
}

TEST(TagValue, SetAppEventTakesTheEventTime)
{
    TTagValue v;
    v.SetAppEvent(SampleAppEvent());
    // The setter copies the event's timeSec and timeMs into the header of the value. A caller who
    // wants another time in the header has to set it afterwards.
    EXPECT_EQ(v.timeSec, 1700000000);
    EXPECT_EQ(v.timeMs, 250);
    EXPECT_EQ(v.GetKind(), TTagValue::kAppEvent);
    EXPECT_EQ(v.AppEvent()->ValueFloat(), 1.5f);
}

TEST(TagValue, LoadingReplacesWhatTheValueHeld)
{
    TTagValue source;
    source.SetInt32(3);
    const Bytes bytes = Encode(source);
    TTagValue v;
    v.SetEventMsg(SampleEventMsg());
    CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    // Loads into a value that still holds an event record. That record must be gone afterwards, so
    // that the accessor of the old kind returns null.
    v.Serialize(ar);
    EXPECT_EQ(v.GetKind(), TTagValue::kInt32);
    EXPECT_EQ(v.EventMsg(), nullptr);
    EXPECT_EQ(v.Int32(), 3);
}

TEST(TagValue, EveryTruncationFailsTheReadAndStaysConsistent)
{
    auto values = EveryKind();
    for (auto& v : values) {
        const Bytes full = Encode(v);
        // The full length is left out, so each part lacks at least one byte and the read must
        // report a shortage, even when the header alone is cut.
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "kind " << v.GetKind() << " cut " << cut);
            Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
            bool failed = false;
            int consumed = -1;
            TTagValue back = Decode(part, &failed, &consumed);
            EXPECT_TRUE(failed);
            // A failed read must not claim more bytes than were given.
            EXPECT_LE(consumed, static_cast<int>(cut));
            // Whatever came back encodes and decodes to itself.
            Bytes again = Encode(back);
            bool failedAgain = true;
            TTagValue third = Decode(again, &failedAgain);
            // A partly read value may have lost its payload, but its kind and contents must still
            // fit together. Otherwise encoding it would write bytes that cannot be read again.
            EXPECT_FALSE(failedAgain);
            EXPECT_EQ(Encode(third), again);
        }
    }
}

TEST(TagValue, MalformedLengthsFailWithoutAllocating)
{
    struct Case { const char* name; std::int16_t kind; Bytes tail; };
    // The tails follow a header with only the kind set. FF FF FF 7F is 2147483647 and FF FF FF FF
    // is -1, both low byte first. For kinds 4 and 8 the tail begins with the marker 1 for a
    // present record, then fixed fields, then the false count.
    const Case cases[] = {
        {"text length past the end", 3, {0x10, 0, 0, 0, 'a'}},
        {"negative text length", 3, {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
        {"huge text length", 3, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"block count past the end", 4, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"text count past the end", 8, {1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(TTagValue::kHeaderBytes, 0);
        bytes[23] = static_cast<std::uint8_t>(c.kind);
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        bool failed = false;
        TTagValue v = Decode(bytes, &failed);
        EXPECT_TRUE(failed);
        // The header was read before the fault, so the kind stays, and the text or block with the
        // false length stays empty.
        EXPECT_EQ(v.GetKind(), c.kind);
        if (c.kind == 3) {
            EXPECT_FALSE(v.Text()->HasText());
        }
        if (c.kind == 4) {
            EXPECT_TRUE(v.DataBlock()->block1.empty());
        }
        if (c.kind == 8) {
            EXPECT_FALSE(v.EventMsg()->boxSn.HasText());
        }
    }
    // A negative block count is no block and no failure.
    Bytes bytes(TTagValue::kHeaderBytes, 0);
    bytes[23] = 4;
    // FE FF FF FF is -2. Unlike a negative text length this counts as an empty block, and reading
    // goes on with the eight zero bytes behind it, which complete the record.
    bytes.insert(bytes.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,
                               0, 0, 0, 0, 0, 0, 0, 0});
    bool failed = true;
    TTagValue v = Decode(bytes, &failed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(v.DataBlock()->block1.empty());
}

TEST(AppEvent, InitAndStreamFormsMatchTheArchive)
{
    TAppEvent e = SampleAppEvent();
    // Called on a filled event to show that old content goes away. The params return to their
    // defaults 0, 300, 0 and 3, not to zeros.
    e.Init();
    EXPECT_EQ(e.uid, 0);
    EXPECT_FALSE(e.source.HasText());
    EXPECT_EQ(e.params, (std::array<std::int32_t, 4>{0, 300, 0, 3}));

    e = SampleAppEvent();
    CBinArchive ar(0x10000);
    e.Serialize(ar);
    std::ostringstream out;
    e.WriteTo(out);
    // The stream form and the archive form must agree byte for byte, so that data written by one
    // can be read by the other.
    EXPECT_EQ(out.str(), std::string(ar.Payload()));

    std::istringstream in(out.str());
    TAppEvent back;
    EXPECT_TRUE(back.ReadFrom(in));
    EXPECT_EQ(back, e);

    // A stream cut anywhere fails the read; a false text count allocates only what arrives.
    const std::string whole = out.str();
    // Steps of 3 keep the loop short while the cuts still fall at varying places within the 4-byte
    // fields. Since cut stays below the full size, each part is incomplete.
    for (std::size_t cut = 0; cut < whole.size(); cut += 3) {
        std::istringstream part(whole.substr(0, cut));
        TAppEvent r;
        EXPECT_FALSE(r.ReadFrom(part)) << cut;
        EXPECT_TRUE(part.fail());
    }
    std::string hostile(4, '\0');
    hostile += std::string("\xFF\xFF\xFF\x7F", 4);
    hostile.insert(0, std::string(4, '\0'));
    std::istringstream h(hostile + "abc");
    TAppEvent r;
    EXPECT_FALSE(r.ReadFrom(h));
}
