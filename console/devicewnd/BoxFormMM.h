#pragma once
// CBoxFormMM: the "维护记录" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormMM : public CBoxForm {
public:
    explicit CBoxFormMM(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
