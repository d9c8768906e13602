#pragma once
// CBoxFormDbInfo: "基本信息", the gateway's name, description, AIPD and attributes, inner
// page of the platform data page. Selected attribute rows can be copied as tab-separated
// lines.
#include "common/sys/MsgTarget.h"

#include <QWidget>

#include <string>

class QLineEdit;
class QTableView;

namespace qvconsole {

class CTextRowsModel;
class CXBox;

class CBoxFormDbInfo : public QWidget, public qvsys::CMsgTarget {
public:
    static constexpr int kCmdCopyRows = 40014;

    CBoxFormDbInfo(CXBox& box, QWidget* parent = nullptr);
    ~CBoxFormDbInfo() override;

    // The gateway's texts and its attribute list again (nothing once the box is let go of).
    void Refresh();
    // The window is closing and its box may go before the page does: the page no longer reads it.
    void LetGoOfBox() { m_pBox = nullptr; }
    // Right click: collects the selected rows; true when a menu is due (any row selected).
    bool CollectSelectedRows();
    // "复制选中行": the collected text to the clipboard.
    void OnCopyRows();
    const std::string& CollectedText() const { return m_strCopy; }

    std::string NameText() const;
    std::string DescText() const;
    std::string AipdText() const;
    const CTextRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

private:
    void OnContextMenu(const QPoint& pos);

    CXBox* m_pBox;
    QLineEdit* m_pName;
    QLineEdit* m_pDesc;
    QLineEdit* m_pAipd;
    QTableView* m_pList;
    CTextRowsModel* m_pModel;
    std::string m_strCopy;
};

// Program text to the clipboard as plain text.
void CopyGbkToClipboard(const std::string& gbk, QWidget* owner);

} // namespace qvconsole
