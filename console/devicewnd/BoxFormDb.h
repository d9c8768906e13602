#pragma once
// CBoxFormDb: the "平台数据" page of a device window.
#include "console/devicewnd/BoxForm.h"

namespace qvconsole {

class CBoxFormDb : public CBoxForm {
public:
    explicit CBoxFormDb(CBoxDoc& doc, QWidget* parent = nullptr);
};

} // namespace qvconsole
