/*
 * Fills a modal about box with two labels and an OK button. The constructor takes the branding
 * from the application state once and passes it to the two static text functions, which fall back
 * to built-in names when no branding is loaded. Texts are GBK up to the widgets and are converted
 * at that border in both directions.
 */
#include "console/shell/AboutDlg.h"

#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "console/model/VQAppState.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvconsole {

namespace {

QString G(const std::string& gbk) { return qvtext::GbkToQString(gbk); }

// The null test has to come first, since the branding pointer may be empty.
bool Loaded(const TBranding* branding) { return branding && branding->m_bLoaded != 0; }

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(G("关于"));
    setModal(true);
    const TBranding* branding = App().m_pBranding.get();
    m_pProduct = new QLabel(G(ProductText(branding)), this);
    m_pCompany = new QLabel(G(CompanyText(branding)), this);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    box->button(QDialogButtonBox::Ok)->setText(G("确定"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(m_pProduct);
    top->addWidget(m_pCompany);
    top->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, this, [this] { accept(); });
}

std::string CAboutDlg::ProductText(const TBranding* branding)
{
    if (!Loaded(branding))
        return kDefaultProduct;
    // Product "Demo" with version "2.1" gives "Demo V:2.1".
    return qvtext::FormatStdString("%s V:%s", branding->m_strProduct.c_str(), branding->m_strVersion.c_str());
}

std::string CAboutDlg::CompanyText(const TBranding* branding)
{
    return Loaded(branding) ? branding->m_strCompany : std::string(kDefaultCompany);
}

std::string CAboutDlg::ControlText(int id) const
{
    if (id == kIdProduct)
        return qvtext::QStringToGbk(m_pProduct->text());
    if (id == kIdCompany)
        return qvtext::QStringToGbk(m_pCompany->text());
    // An id other than the two labels reads as empty text.
    return {};
}

} // namespace qvconsole
