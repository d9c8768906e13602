#pragma once
// CBoxFormAPE: the "应用事件" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormAPE : public CBoxForm {
public:
    explicit CBoxFormAPE(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
