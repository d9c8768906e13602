#pragma once
// CBoxFormRTLog: the "日志检索" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormRTLog : public CBoxForm {
public:
    explicit CBoxFormRTLog(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
