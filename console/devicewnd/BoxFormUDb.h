#pragma once
// CBoxFormUDb: the "现场数据" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormUDb : public CBoxForm {
public:
    explicit CBoxFormUDb(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
