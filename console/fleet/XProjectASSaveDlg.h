#pragma once
// CXProjectASSaveDlg: exports a gateway's cached project into a project folder of its own
// (db.xml and the CVProject.xml marker), named by the operator.
#include <QDialog>

#include <filesystem>
#include <string>

class QLineEdit;

namespace qvconsole {

// The project marker: GBK declaration, root with one project element (name, desc, id,
// pver 0, ver 0). 0 when written, -1 otherwise. Texts are GBK.
int WriteProjectMarker(const std::filesystem::path& marker, const std::string& name,
                       const std::string& desc, const std::string& guid);

class CXProjectASSaveDlg : public QDialog {
public:
    static constexpr int kTemplateId = 357;

    CXProjectASSaveDlg(std::filesystem::path cachedProject, QWidget* parent);

    // Field by control id (1042 name, 1034 description, 1028 path, 1036 GUID).
    QLineEdit* Field(int id) const;
    void OnBrowse();
    // Checks, writes the project folder and closes with OK; a failure leaves it open.
    void OnOK();

private:
    std::filesystem::path m_strDbPath;
    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pDesc = nullptr;
    QLineEdit* m_pPath = nullptr;
    QLineEdit* m_pGuid = nullptr;
};

} // namespace qvconsole
