#pragma once
// CBoxFormECatch: the "异常捕捉" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormECatch : public CBoxForm {
public:
    explicit CBoxFormECatch(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
