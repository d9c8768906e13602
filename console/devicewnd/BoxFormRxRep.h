#pragma once
// CBoxFormRxRep: the "接入管理" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormRxRep : public CBoxForm {
public:
    explicit CBoxFormRxRep(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
