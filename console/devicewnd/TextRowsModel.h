#pragma once
// CTextRowsModel: a report list of text rows (GBK) whose cells may also change in place, for
// values that arrive after the rows. Used by the lists of a few hundred rows at most
// (attributes, snapshot results, edge applications); the point list has its own model that
// formats on demand.
#include "console/devicewnd/DiagRowsModel.h"

namespace qvconsole {

class CTextRowsModel : public CDiagRowsModel {
public:
    using CDiagRowsModel::CDiagRowsModel;

    // Replaces one row's cells from column `first` on and tells the views.
    void UpdateCells(int row, int first, const Row& cells);
};

} // namespace qvconsole
