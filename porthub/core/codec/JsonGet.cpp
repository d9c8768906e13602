/*
 * Looks up a JSON object member by name and turns what it holds into an int, a double or text. The
 * three readers share one lookup and one order of type tests: bool, string, int, double. A value
 * that matches none of them, such as null, an array or an integer too large for an int, gives 0 or
 * empty text. Doubles within float range are first narrowed to single precision.
 */
#include "porthub/core/codec/JsonGet.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/text/StringFormat.h"

namespace qvporthub {

namespace {

constexpr double kFloatMax = 3.4028234e38;

const rapidjson::Value* Member(const rapidjson::Value& object, const std::string& key)
{
    // FindMember may be called on an object only, RapidJSON asserts otherwise, so this test has to
    // come first.
    if (!object.IsObject())
        return nullptr;
    auto it = object.FindMember(rapidjson::StringRef(key.data(), key.size()));
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A double as the value reads it: magnitudes within float range pass through single precision.
double NarrowedDouble(double d)
{
    if (std::fabs(d) <= kFloatMax)
        return static_cast<double>(static_cast<float>(d));
    return d;
}

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. NaN fails both comparisons and so gives 0 as
// well.
int TruncToInt(double d)
{
    // Out-of-range values have no int; 0 rather than undefined behaviour.
    if (!(d > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
          d < static_cast<double>(std::numeric_limits<int>::max()) + 1.0))
        return 0;
    return static_cast<int>(d);
}

} // namespace

int JsonGetInt(const rapidjson::Value& object, const std::string& key)
{
    const rapidjson::Value* v = Member(object, key);
    if (!v)
        return 0;
    if (v->IsBool())
        return v->GetBool() ? 1 : 0;
    if (v->IsString())
        return std::atoi(v->GetString());
    if (v->IsInt())
        return v->GetInt();
    if (v->IsDouble())
        return TruncToInt(NarrowedDouble(v->GetDouble()));
    return 0;
}

double JsonGetDouble(const rapidjson::Value& object, const std::string& key)
{
    const rapidjson::Value* v = Member(object, key);
    if (!v)
        return 0;
    if (v->IsBool())
        return v->GetBool() ? 1 : 0;
    if (v->IsString())
        return std::atof(v->GetString());
    if (v->IsInt())
        return v->GetInt();
    if (v->IsDouble())
        return NarrowedDouble(v->GetDouble());
    return 0;
}

std::string JsonGetText(const rapidjson::Value& object, const std::string& key)
{
    const rapidjson::Value* v = Member(object, key);
    if (!v)
        return {};
    if (v->IsBool())
        return v->GetBool() ? "1" : "0";
    // The stored length is used, so text with a zero byte inside is kept whole, while atoi and
    // atof above stop there.
    if (v->IsString())
        return std::string(v->GetString(), v->GetStringLength());
    if (v->IsInt())
        return qvtext::FormatStdString("%d", v->GetInt());
    if (v->IsDouble())
        return qvtext::FormatStdStringAny("%.5f", NarrowedDouble(v->GetDouble()));
    return {};
}

} // namespace qvporthub
