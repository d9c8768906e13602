#pragma once
// The batch upgrade task dialogs: the task manager (list, create, modify, delete, select)
// and the task editor. Every change is saved to the task file at once.
#include <QDialog>

#include <memory>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QTreeWidget;

namespace qvconsole {

class CXUpdateBPatchTask;
class CXUpdateBPatchTaskMgr;

class CXUpdateBPatchTaskWnd : public QDialog {
public:
    static constexpr int kTemplateId = 361;

    CXUpdateBPatchTaskWnd(CXUpdateBPatchTask& task, const CXUpdateBPatchTaskMgr& tasks, QWidget* parent);

    // Edit by control id: 1042 name, 1028 path, 1044 file name, 1045 URL, 1046 version.
    QLineEdit* Field(int id) const;
    QComboBox* KindBox() const { return m_pKind; }

    void OnOK();
    void OnSelectIoDriver();
    void OnSelectDsDriver();

private:
    // The picked driver's folder name into file name and path, its Windows build's version
    // into the version field when it has one.
    void TakeDriver(int entry, const char* root, const std::string& folder);

    QComboBox* m_pKind = nullptr;
    const CXUpdateBPatchTaskMgr& m_tasks;
    CXUpdateBPatchTask& m_task;
    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pPath = nullptr;
    QLineEdit* m_pFile = nullptr;
    QLineEdit* m_pUrl = nullptr;
    QLineEdit* m_pVer = nullptr;
};

class CXUpdateBPatchTaskMgrWnd : public QDialog {
public:
    static constexpr int kTemplateId = 1090;
    enum : int { ID_CREATE = 40000, ID_MODIFY = 40001, ID_DELETE = 40002, ID_SELECT = 40003 };

    CXUpdateBPatchTaskMgrWnd(CXUpdateBPatchTaskMgr& tasks, QWidget* parent);

    QTreeWidget* List() const { return m_pList; }
    // The task chosen with "选择该任务"; null when OK came without one.
    CXUpdateBPatchTask* SelectedTask() const { return m_pSelTask; }

    void FillTaskList();
    // Makes the first selected row the chosen one; the menu for it.
    void ChooseRow();
    std::unique_ptr<QMenu> ContextMenu();
    void OnCommand(int id);
    void OnCreateTask();
    void OnModifyTask();
    void OnDeleteTask();
    void OnSelectTask();

protected:
    // The list has no OK button, yet Return still ends it with OK (and no task unless one was
    // taken with "选择该任务"); Escape cancels.
    void keyPressEvent(QKeyEvent* event) override;

private:
    CXUpdateBPatchTask* ChosenTask() const;
    // Refills and saves; a save that fails is reported, as the change would be lost.
    void Changed();

    QTreeWidget* m_pList = nullptr;
    CXUpdateBPatchTaskMgr& m_tasks;
    CXUpdateBPatchTask* m_pSelTask = nullptr;
    int m_nChosen = -1;
};

} // namespace qvconsole
