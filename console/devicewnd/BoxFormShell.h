#pragma once
// CBoxFormShell: the "控制台" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormShell : public CBoxForm {
public:
    explicit CBoxFormShell(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
