#pragma once
// CIoDriverSelWnd: the modal picker of an acquisition driver (dialog 143). It loads the
// catalogue the first time it opens; OK copies the chosen driver into the output record.
#include "console/fleet/DriverSelDlg.h"

namespace qvconsole {

class CIoDriver;
class TIoDriverLib;

class CIoDriverSelWnd : public CDriverSelDlg {
public:
    static constexpr int kIDD = 143;
    // The driver built into the gateway's own acquisition channel; not offered here.
    static constexpr const char* kBuiltInDriver = "IEC61850";

    // out: receives the choice (its folder name preselects a driver); null to only browse.
    // lib: the catalogue, the console's own when null.
    explicit CIoDriverSelWnd(CIoDriver* out, QWidget* parent = nullptr, TIoDriverLib* lib = nullptr);

protected:
    bool HasOutput() const override { return m_pOut != nullptr; }
    bool TakeChoice(int index) override;

private:
    CIoDriver* m_pOut;
    TIoDriverLib& m_lib;
};

} // namespace qvconsole
