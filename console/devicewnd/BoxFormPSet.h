#pragma once
// CBoxFormPSet: the "设备参数集" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormPSet : public CBoxForm {
public:
    explicit CBoxFormPSet(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
