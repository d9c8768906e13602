#pragma once
// TIoIed: one IO acquisition device of a gateway as the parameter set page knows it, with
// the parameters of its last parameter reply.
#include <cstdint>
#include <string>
#include <vector>

namespace qvconsole {

struct TIoIedParam {
    std::string tag, dsc, val;
    std::int32_t vq = 0;  // quality
    std::int32_t ts = 0;  // seconds since 1970
};

struct TIoIed {
    std::string name;
    std::string desc;
    std::string paramJson;
    std::vector<TIoIedParam> params;

    // Replaces the parameters from paramJson ({"pslist":[{tag,dsc,val,vq,ts},...]}); any
    // failure leaves none.
    void ParseParams();
    // The IEDs of an IED-list text ({"iedlist":[{name,desc},...]}); none when it is not that.
    static std::vector<TIoIed> ParseList(const std::string& json);
};

} // namespace qvconsole
