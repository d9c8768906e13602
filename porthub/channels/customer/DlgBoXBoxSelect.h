#pragma once
// CDlgBoXBoxSelect: the picker over the customer's gateway list ("设备选择"). Filters by a
// text on the joined SN, name and description (ASCII letters in any case); a double click
// takes a row. Escape and closing end it with Cancel; Enter does nothing.
#include "porthub/channels/customer/CustomerReplies.h"

#include <QDialog>

#include <map>
#include <string>
#include <vector>

class QLineEdit;
class QTreeWidget;

namespace qvporthub {

class CDlgBoXBoxSelect : public QDialog {
public:
    enum : int { kIdList = 1006, kIdFind = 1019, kIdFilter = 1021, kIdShowAll = 1022, kIdRefresh = 1023 };
    static constexpr int kBandHeight = 36;

    CDlgBoXBoxSelect(const std::vector<TGatewayEntry>& gateways, QWidget* parent = nullptr);

    void OnFilter();
    void OnShowAll();
    void OnListDoubleClick();

    // Results after OK (GBK).
    std::string m_strSn;
    std::string m_strName;
    std::string m_strDesc;
    const TGatewayEntry* m_pChosen = nullptr;

    QTreeWidget* List() const { return m_pList; }
    QLineEdit* FindEdit() const { return m_pFind; }
    // The filter text used last (lower case), shared by every opening during the run.
    static std::string& LastFilter();

    void accept() override {}

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fill(const std::string& filter);

    const std::vector<TGatewayEntry>& m_gateways;
    QTreeWidget* m_pList = nullptr;
    int m_nBandHeight = kBandHeight; // taller when the font needs it
    QLineEdit* m_pFind = nullptr;
};

} // namespace qvporthub
