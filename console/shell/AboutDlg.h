#pragma once
// CAboutDlg: the about box. It names the product and version, and the company, from the
// branding file when that was loaded, else the built-in names.
#include <QDialog>

#include <string>

class QLabel;

namespace qvconsole {

struct TBranding;

class CAboutDlg : public QDialog {
public:
    enum : int {
        kIdProduct = 1030,
        kIdCompany = 1110,
    };
    static constexpr const char* kDefaultProduct = "Halvex企业管理器";
    static constexpr const char* kDefaultCompany = "奥凡泰科技有限公司";

    // Reads the branding of the application state (App().m_pBranding).
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The texts of items 1030 and 1110 for a branding (null: not loaded), GBK.
    static std::string ProductText(const TBranding* branding);
    static std::string CompanyText(const TBranding* branding);

    std::string ControlText(int id) const; // GBK

private:
    QLabel* m_pProduct = nullptr;
    QLabel* m_pCompany = nullptr;
};

} // namespace qvconsole
