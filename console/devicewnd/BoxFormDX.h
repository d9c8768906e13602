#pragma once
// CBoxFormDX: the "现场转发" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormDX : public CBoxForm {
public:
    explicit CBoxFormDX(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
