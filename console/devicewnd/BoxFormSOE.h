#pragma once
// CBoxFormSOE: the "现场SOE" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormSOE : public CBoxForm {
public:
    explicit CBoxFormSOE(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
