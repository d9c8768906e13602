/*
 * Exports a cached project as a folder holding two files: a small XML marker written from the
 * operator's texts and a copy of the cached database. The constructor builds the form and proposes
 * a new GUID, and OnOK does the work in a fixed order: check the texts, check the chosen folder,
 * settle the target folder, write the marker, copy the project. A failed step reports itself and
 * returns, so the dialog closes with OK after both files are in place.
 */
#include "console/fleet/XProjectASSaveDlg.h"

#include "common/sys/MessageBox.h"
#include "common/sys/PlainName.h"
#include "common/text/Gbk.h"
#include "common/text/qt/QtText.h"
#include "common/ui/FileChooser.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/XUpdateBPatchTaskMgr.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <pugixml.hpp>

#include <sstream>

namespace qvconsole {

namespace fs = std::filesystem;
using qvtext::GbkToQString;

namespace {

// Gives GBK because the marker and JoinPlainGbkName both take GBK texts.
std::string Trimmed(const QLineEdit* edit)
{
    return qvtext::QStringToGbk(edit->text().trimmed());
}

} // namespace

int WriteProjectMarker(const fs::path& marker, const std::string& name, const std::string& desc,
                       const std::string& guid)
{
    pugi::xml_document doc;
    pugi::xml_node project = doc.append_child("root").append_child("project");
    project.append_attribute("name") = name.c_str();
    project.append_attribute("desc") = desc.c_str();
    project.append_attribute("id") = guid.c_str();
    project.append_attribute("pver") = "0";
    project.append_attribute("ver") = "0";
    // The declaration goes out by hand and format_no_declaration stops pugixml from adding a
    // second one. The text is built in memory first, so the file is written in one call.
    std::ostringstream out;
    // The same GBK declaration as the upgrade task file; pugixml leaves the GBK bytes alone.
    out << CXUpdateBPatchTaskMgr::kDeclaration;
    doc.save(out, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return WriteWholeFile(marker, out.str()) ? 0 : -1;
}

CXProjectASSaveDlg::CXProjectASSaveDlg(fs::path cachedProject, QWidget* parent)
    : QDialog(parent), m_strDbPath(std::move(cachedProject))
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GbkToQString("在线工程导出"));
    auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        return e;
    };
    m_pName = edit(1042);
    m_pDesc = edit(1034);
    m_pPath = edit(1028);
    m_pGuid = edit(1036);
    auto* browse = new QPushButton(GbkToQString("选择"), this);
    auto* ok = new QPushButton(GbkToQString("确定"), this);
    auto* cancel = new QPushButton(GbkToQString("取消"), this);
    // Return exports; the folder chooser stands first in the tab order and would take it otherwise.
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(GbkToQString("名称:"), this), 0, 0);
    grid->addWidget(m_pName, 0, 1);
    grid->addWidget(new QLabel(GbkToQString("(同时作为文件夹名称)"), this), 0, 2);
    grid->addWidget(new QLabel(GbkToQString("描述:"), this), 1, 0);
    grid->addWidget(m_pDesc, 1, 1, 1, 2);
    grid->addWidget(new QLabel(GbkToQString("路径:"), this), 2, 0);
    grid->addWidget(m_pPath, 2, 1);
    grid->addWidget(browse, 2, 2);
    grid->addWidget(new QLabel(GbkToQString("GUID:"), this), 3, 0);
    grid->addWidget(m_pGuid, 3, 1, 1, 2);
    grid->addWidget(ok, 4, 1);
    grid->addWidget(cancel, 4, 2);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    std::string guid;
    NewGuidBraced(guid);
    m_pGuid->setText(GbkToQString(guid));
}

// An unknown id gives null, so callers must test the result before using it.
QLineEdit* CXProjectASSaveDlg::Field(int id) const
{
    switch (id) {
    case 1042:
        return m_pName;
    case 1034:
        return m_pDesc;
    case 1028:
        return m_pPath;
    case 1036:
        return m_pGuid;
    default:
        return nullptr;
    }
}

void CXProjectASSaveDlg::OnBrowse()
{
    // A cancelled chooser or an empty choice keeps the path already typed.
    if (auto folder = qvui::ChooseFolder("选择路径:", this); folder && !folder->empty())
        m_pPath->setText(QString::fromStdString(folder->string()));
}

void CXProjectASSaveDlg::OnOK()
{
    auto tell = [this](const char* text) { qvsys::QvMessageBox(text, "提示", qvsys::MB_OK, this); };
    const std::string name = Trimmed(m_pName);
    const std::string desc = Trimmed(m_pDesc);
    const std::string guid = Trimmed(m_pGuid);
    // The path stays a QString and reaches the file system as UTF-8; through GBK it could lose
    // characters.
    const QString pathText = m_pPath->text().trimmed();
    if (name.empty() || desc.empty() || guid.empty() || pathText.isEmpty()) {
        tell("参数:名称,描述,路径,GUID等,均需要填写!");
        return;
    }
    // Normalising works on the text alone: "/a/b/../c" becomes "/a/c" without touching the disk.
    const fs::path folder = fs::path(pathText.toStdString()).lexically_normal();
    if (!DirExists(folder)) {
        tell("您选择的导出路径不是有效的文件夹!");
        return;
    }
    // The name becomes one folder inside the chosen one, never a path of its own.
    const auto target = qvsys::JoinPlainGbkName(folder, name);
    if (!target) {
        tell("参数:名称,描述,路径,GUID等,均需要填写!");
        return;
    }
    if (DirExists(*target)) {
        // Agreeing replaces the two files written below; other files already in the folder stay.
        if (qvsys::QvMessageBox("导出目标存在同名文件夹,是否导出覆盖?", "提示", qvsys::MB_YESNO, this) != qvsys::IDYES)
            return;
    } else {
        // The result is not looked at here: without the folder the marker cannot be written, and
        // the next step reports that.
        CreateDirPath(*target);
    }
    if (WriteProjectMarker(*target / "CVProject.xml", name, desc, guid) != 0) {
        tell("创建保存工程标识文件失败!");
        return;
    }
    // With an error code copy_file returns false instead of throwing, for instance when the cached
    // file is gone. The marker written above then remains in the target folder.
    std::error_code ec;
    if (!fs::copy_file(m_strDbPath, *target / "db.xml", fs::copy_options::overwrite_existing, ec)) {
        tell("复制保存工程文件失败!");
        return;
    }
    accept();
}

} // namespace qvconsole
