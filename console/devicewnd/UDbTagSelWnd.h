#pragma once
// CUDbTagSelWnd ("请选择变量"): picks one tag of a gateway's tag database from its tree of
// groups, with the tag types shown chosen by check boxes. The type filter and the last
// confirmed path outlast the dialog for the rest of the run.
#include <QDialog>

#include <cstdint>
#include <string>

class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvconsole {

class CUDb;
class CUDbGroup;
class CUDbTag;
class CUDbTagSelListModel;

// Bit n (1-6) shows tags of type n; bit 24 the system and attribute tags of the root,
// channels and devices; bit 25 every tag whose type is outside 1-6 or is 4.
extern std::uint32_t g_dwTagTypeFilter;
inline constexpr std::uint32_t kTagTypeFilterDefault = 0xFF00006F;
// The path of the tag confirmed last in any picker.
extern std::string g_strLastTagPath;

// "模拟量" ... by tag type; "未知" for any other.
std::string TagTypeText(std::int32_t type);

class CUDbTagSelWnd : public QDialog {
public:
    enum : int {
        kIdTree = 1086, kIdList = 1013, kIdPath = 1042, kIdDesc = 1034,
        kIdSystem = 1191, kIdAnalog = 1067, kIdDigital = 1096, kIdSignal = 1097, kIdString = 1101,
        kIdControl = 1103, kIdOther = 1105,
    };

    CUDbTagSelWnd(const std::string& initPath, CUDb* udb, QWidget* parent = nullptr);
    ~CUDbTagSelWnd() override;

    // Handlers, public so that tests drive the dialog as a user would.
    void FillTree();
    void FillTagList(CUDbGroup* group);
    void OnTreeSelChanged();
    void OnTypeClicked(int id, bool checked);
    void OnListSelChanged(int row);
    // OK: false (dialog stays open) when no path was given.
    bool OnOK();

    QTreeWidget* Tree() const { return m_pTree; }
    QTableView* List() const { return m_pList; }
    QTreeWidgetItem* RootItem() const { return m_hRoot; }
    CUDbGroup* ListedGroup() const { return m_pGroup; }
    int ListCount() const;
    const CUDbTag* ListTag(int row) const;
    int SelectedRow() const;
    QTreeWidgetItem* FindItem(const CUDbGroup* group) const;
    std::string ControlText(int id) const;
    void SetControlText(int id, const std::string& text);
    bool IsChecked(int id) const;
    // A click on a type box.
    void ClickType(int id);

    std::string m_strInitPath;
    CUDb* m_pUDb;
    QTreeWidgetItem* m_hRoot = nullptr;
    CUDbGroup* m_pGroup = nullptr;
    bool m_bInit = false;
    std::string m_strPath;
    std::string m_strDesc;

private:
    void OnInitDialog();
    void Preselect();
    static std::uint32_t BitOf(int id);
    void AddChildren(CUDbGroup& group, QTreeWidgetItem* parent, int depth);

    QTreeWidget* m_pTree;
    QTableView* m_pList;
    CUDbTagSelListModel* m_pModel;
};

} // namespace qvconsole
