#pragma once
// CDSDriverSelWnd: the modal picker of a forwarding driver (dialog 151). It loads the
// catalogue the first time it opens; OK copies the chosen driver into the output record.
#include "console/fleet/DriverSelDlg.h"

namespace qvconsole {

class CDSDriver;
class TDSDriverLib;

class CDSDriverSelWnd : public CDriverSelDlg {
public:
    static constexpr int kIDD = 151;

    // out: receives the choice (its folder name preselects a driver); null to only browse.
    // lib: the catalogue, the console's own when null.
    explicit CDSDriverSelWnd(CDSDriver* out, QWidget* parent = nullptr, TDSDriverLib* lib = nullptr);

protected:
    bool HasOutput() const override { return m_pOut != nullptr; }
    bool TakeChoice(int index) override;

private:
    CDSDriver* m_pOut;
    TDSDriverLib& m_lib;
};

} // namespace qvconsole
