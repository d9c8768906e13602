/*
 * Turns one app event into a two-column list of names and formatted values. ShowEvent builds all
 * rows anew and hands them to the model, whose view the constructor has placed in the dialog, so
 * nothing of the previous event remains.
 */
#include "console/devicewnd/CVEventDetailDlg.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/AppEvent.h"
#include "console/devicewnd/RecordRowsModel.h"

#include <QCloseEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace qvconsole {

// There is no parent widget, so Qt will not delete this dialog along with a page; its creator has
// to do so.
CCVEventDetailDlg::CCVEventDetailDlg() : QDialog(nullptr)
{
    setWindowTitle(qvtext::GbkToQString("应用事件详情"));
    m_pModel = new CRecordRowsModel({{"属性", 120}, {"值", 200}}, this);
    m_pList = m_pModel->MakeView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    resize(360, 480);
}

void CCVEventDetailDlg::ShowEvent(const qvwire::TAppEvent& e)
{
    const auto num = [](std::int32_t v) { return qvtext::FormatStdString("%d", v); };
    // A text without a buffer shows as an empty cell; a text stops at its first zero byte.
    const auto text = [](const qvwire::TCountedStr& s) { return std::string(s.c_str()); };
    // The list must hold exactly kRowCount entries: one more does not compile, one fewer leaves a
    // null name that would be turned into a string below. Value.Data is formatted as a float
    // whatever Value.VT says, so 1.5 shows as "1.500000".
    const std::pair<const char*, std::string> props[kRowCount] = {
        {"UID", num(e.uid)},
        {"TransCode", num(e.transCode)},
        {"Source", text(e.source)},
        {"SourceModule", num(e.sourceModule)},
        {"SourceReason", text(e.sourceReason)},
        {"FCode1", num(e.fcode1)},
        {"FCode2", num(e.fcode2)},
        {"Tag.TypeID", num(e.tagTypeId)},
        {"Tag.Name", text(e.tagName)},
        {"Tag.Desc", text(e.tagDesc)},
        {"Function", num(e.function)},
        {"FunctionData", num(e.functionData)},
        {"Time", qvtext::TimeToTextMs(e.timeSec, e.timeMs)},
        {"Time.Delay.Param", num(e.delayParam)},
        {"Level", num(e.level)},
        {"StateCode", num(e.stateCode)},
        {"Content", text(e.content)},
        {"Value.VT", num(e.valueVt)},
        {"Value.Data", qvtext::FormatStdString("%.6f", static_cast<double>(e.ValueFloat()))},
        {"UserData", num(e.userData)},
        {"Rsv", text(e.rsv)},
    };
    std::vector<TRecordRow> rows;
    rows.reserve(kRowCount);
    for (const auto& [name, value] : props) {
        TRecordRow row;
        row.cells = {name, value};
        rows.push_back(std::move(row));
    }
    m_pModel->SetRows(std::move(rows));
}

// Ignoring the event keeps Qt from closing the dialog itself; hiding it leaves the model and its
// rows in place.
void CCVEventDetailDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

} // namespace qvconsole
