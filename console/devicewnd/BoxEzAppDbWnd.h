#pragma once
// CBoxEzAppDbWnd ("%s 扩展变量库"): one edge application's extended variable library, as
// the last library reply stored it. Refreshes it and sets one variable by hand. Owned by
// the application's record; closing hides it.
#include "common/sys/MsgTarget.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QLineEdit;
class QMenu;
class QTableView;

namespace qvconsole {

struct TEzApp;
struct TEzAppExtDb;
class CExTag;
class CTextRowsModel;

class CBoxEzAppDbWnd : public QDialog, public qvsys::CMsgTarget {
public:
    enum : int { kIdVarList = 1000, kIdRefresh = 1600, kIdStatus = 1034, kCmdRefresh = 40000, kCmdManualSet = 40001 };

    CBoxEzAppDbWnd(TEzApp& app, QWidget* parent = nullptr);
    ~CBoxEzAppDbWnd() override;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    // 0: a library reply (lParam its result code), 1: a manual-set reply.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam);
    void OnCommand(int id);
    void OnRefresh();
    void OnManualSet();
    void TakeSelection();
    QMenu* BuildVarMenu();
    void FillLibrary();
    void OnSize(int cx, int cy);

    // "Int", "Float", "String" or "Unknow".
    static std::string TypeText(std::int32_t type);
    static std::string ValueText(const CExTag& tag);

    const CTextRowsModel& Model() const { return *m_pModel; }
    QTableView* VarList() const { return m_pList; }
    std::string StatusText() const;

    TEzApp* m_pApp;
    TEzAppExtDb* m_pExtDb;
    int m_nSel = -1;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_pTop;
    QLineEdit* m_pStatus;
    CTextRowsModel* m_pModel;
    QTableView* m_pList;
    // The names of the rows: the library may be reloaded while the rows are shown.
    std::vector<std::string> m_rowNames;
};

} // namespace qvconsole
