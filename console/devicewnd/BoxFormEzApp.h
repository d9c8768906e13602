#pragma once
// CBoxFormEzApp: the "边缘应用" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormEzApp : public CBoxForm {
public:
    explicit CBoxFormEzApp(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
