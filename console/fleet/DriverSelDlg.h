#pragma once
// CDriverSelDlg: what the two driver pickers share. A category tree (groups, and under
// each its drivers), the chosen driver's details, and OK enabled only while a driver item
// is selected. The derived pickers fill the tree from their catalogue and decide what OK
// does with the choice.
#include <QDialog>

#include <map>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace qvconsole {

class CDriverSelDlg : public QDialog {
public:
    // Control ids (they name the controls for tests).
    enum : int {
        kIdOk = 1,
        kIdCancel = 2,
        kIdList = 1013,
        kIdCate = 1034,     // "厂家："
        kIdDesc = 1042,     // "分类："
        kIdProto = 1028,    // "规约："
        kIdTree = 1086,
    };
    // Item data role holding the driver's index + 1 (0 on a group item).
    static constexpr int kDriverRole = 0x0100 + 1;

    ~CDriverSelDlg() override;

    QWidget* Control(int id) const;
    // GBK text of a detail edit or a button's caption.
    std::string ControlText(int id) const;
    QTreeView* Tree() const { return m_pTree; }
    // The chosen driver's index in the catalogue, -1 for none.
    int ChosenIndex() const { return m_nChosen; }

    // Handlers, public so that tests can drive them.
    void OnSelChanged();
    void OnRightClick(const QPoint& pos);
    void accept() override;

protected:
    explicit CDriverSelDlg(QWidget* parent);

    struct TDriverView {
        std::string m_strText;   // the tree item's text
        std::string m_strName;   // folder name
        std::string m_strDesc;
        std::string m_strCate;
    };
    // Fills the tree: one group item per category, its drivers below, then preselects the
    // driver at preselect (-1 for none).
    QStandardItem* AddGroup(const std::string& name, bool bold);
    void AddDriver(QStandardItem* group, int index, const TDriverView& view);
    void FinishInit(int preselect);

    // With an output record: checks the choice and copies it; false keeps the dialog open.
    virtual bool HasOutput() const = 0;
    virtual bool TakeChoice(int index) = 0;

private:
    void BuildControls();

    std::map<int, QWidget*> m_controls;
    QTreeView* m_pTree = nullptr;
    QStandardItemModel* m_pModel = nullptr;
    QPushButton* m_pOk = nullptr;
    std::map<int, QStandardItem*> m_driverItems;
    std::map<int, TDriverView> m_views;
    int m_nChosen = -1;
};

} // namespace qvconsole
