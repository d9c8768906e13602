#pragma once
// CDlgASXRootAssignTo: pre-assigns one device, or every row of a CSV template, to a target
// app. Own link. The target typed last is remembered for the run.
#include "console/fleet/ZZDlg.h"

#include <filesystem>

namespace qvconsole {

class CDlgASXRootAssignTo : public CZZDlg {
public:
    static constexpr int kTemplateId = 1083;
    enum : int { kCmdCheck = 40000, kCmdAssignOne = 40001, kCmdAssignAll = 40002 };
    enum : int { kColNo = 0, kColImportName = 1, kColName = 2, kColSN = 3, kColDesc = 4 };

    CDlgASXRootAssignTo(const std::string& sn, const std::string& name, const std::string& description,
                        CZZModule* lent, QWidget* parent = nullptr);
    ~CDlgASXRootAssignTo() override;

    QTreeView* ImportList() const { return m_pImport; }
    // Empties the import list and reads the template into it; false when it cannot be opened
    // (the list then stays as it was).
    bool LoadTemplate(const std::filesystem::path& file);
    void SelectRow(int row);

    std::unique_ptr<QMenu> ContextMenu(int listId) override;
    void OnCommand(int id) override;
    void OnAssignDevice(); // 1097
    void OnLoadFile();     // 1082
    void done(int result) override;

private:
    // The trimmed target, or empty after telling the user it is not acceptable.
    std::string Target();
    void AssignRow(int row, const std::string& target, bool quietWithoutSN);

    // One row of the import list: its running number and the texts of the other columns.
    struct TImportRow {
        int number = 0;
        std::string importName, name, sn, description;
    };
    std::string ImportCell(int row, int column) const;

    QTreeView* m_pImport = nullptr;
    CASXReportModel* m_pImportModel = nullptr;
    std::vector<TImportRow> m_rows;
    int m_nSelRow = -1;
};

} // namespace qvconsole
