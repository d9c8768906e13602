#pragma once
// CBoxFormCJ: the "定时任务" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormCJ : public CBoxForm {
public:
    explicit CBoxFormCJ(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
