#pragma once
// CBoxFormState: the "状态检索" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormState : public CBoxForm {
public:
    explicit CBoxFormState(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
