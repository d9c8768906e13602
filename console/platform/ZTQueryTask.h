#pragma once
// One history query on its way from the dialog through the query thread and back.
#include "console/platform/ZTQueryRow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZTLibTaskMgr;

struct TZTQueryTask {
    // The queue the finished task goes to. Weak: a dialog that closed before its
    // answer came simply loses the task.
    std::weak_ptr<CZTLibTaskMgr> owner;
    std::int64_t tmStart = 0;   // seconds since 1970
    std::int32_t queryId = 0;   // the caller's own number
    std::string text;           // free for the caller; the thread ignores it
    std::string query;          // the complete POST body (form field q=...)
    int timeoutSec = 30;
    std::int32_t result = 0;    // ExecQuery's code, 0 until run
    std::vector<TZTQueryRow> rows;

    void ClearRows() { rows.clear(); rows.shrink_to_fit(); }
    void Free()
    {
        ClearRows();
        text.clear();
        query.clear();
    }
};
