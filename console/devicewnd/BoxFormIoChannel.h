#pragma once
// CBoxFormIoChannel: the "通道监视" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormIoChannel : public CBoxForm {
public:
    explicit CBoxFormIoChannel(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
