#pragma once
// CBoxFormTmJitter: the "时钟诊断" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormTmJitter : public CBoxForm {
public:
    explicit CBoxFormTmJitter(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
