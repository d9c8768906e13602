// The history query dialog's data side: the platform query and its reply, the table and
// chart built from the current result, and the CSV and BMP exports.
#include "console/devicewnd/SensorHDQueryDlg.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QTableView>

#include <json/json.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/PopupMenu.h"
#include "common/wire/BinArchive.h"
#include "console/devicewnd/BoxForm.h"
#include "console/devicewnd/HistoryReply.h"
#include "console/devicewnd/HistoryRowsModel.h"
#include "console/devicewnd/KVCurveCtrl.h"
#include "console/model/XBox.h"
#include "console/model/XSensor.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

namespace qvconsole {

using qvtext::FormatStdStringAny;
using qvwire::CBinArchive;

namespace {

// The stamp of a view just built; never 0, which means "not built".
std::int64_t StampNow()
{
    // The clamp to 1 matters because ExportCsv rebuilds the table whenever the stamp is 0.
    return std::max<std::int64_t>(qvsys::Time64(), 1);
}

// A row kind other than int64 is read through the dbl member, so the result has a meaning just for
// int64 and double rows. BuildChart skips the other kinds before it draws them.
double RowValue(const TZTQueryRow& row)
{
    return row.kind == ZTROW_KIND_INT64 ? static_cast<double>(row.value.i64) : row.value.dbl;
}

// The bound is strict: 0.00005 counts as zero, 0.0001 does not. An exact comparison would miss
// differences that carry a rounding error.
bool NearZero(double v)
{
    return std::fabs(v) < 0.0001;
}

// The chosen path with the extension appended unless it already ends so (any case).
std::filesystem::path WithExtension(const std::filesystem::path& chosen, const std::string& ext)
{
    // Working on the file name alone keeps a dot in a directory name out of the test.
    std::string name = chosen.filename().string();
    // A name shorter than the extension leaves the tail empty, so the extension is added. "a.CSV"
    // gives ".CSV", which lowers to ".csv" and is accepted, while "data.txt" becomes
    // "data.txt.csv". The extension passed in must be lower case, as both exports pass it.
    std::string tail = name.size() >= ext.size() ? name.substr(name.size() - ext.size()) : std::string();
    qvtext::StdStringToLower(tail);
    if (tail == ext)
        return chosen;
    std::filesystem::path out = chosen;
    // += joins the text straight onto the name; /= would make the extension a new path component.
    out += ext;
    return out;
}

} // namespace

// Sends the request in two parts: the JSON names the point and the time range, and the archive
// holds a number, the point name and three empty strings, of which the reply brings the name and
// strings back ahead of its rows. A point must have been set, since its name is read without a
// test.
void CSensorHDQueryDlg::SendPlatformQuery(std::int64_t start, std::int64_t end)
{
    Json::Value item(Json::objectValue);
    item["pid"] = 0;
    // The point is addressed as gateway name, one backslash, point name.
    item["pname"] = m_box.m_strName + "\\" + m_pSensor->m_strName;
    item["tmstart"] = static_cast<Json::Int>(start);
    item["tmend"] = static_cast<Json::Int>(end);
    Json::Value root(Json::objectValue);
    root["tlst"].append(item);
    Json::StreamWriterBuilder writer;
    // An empty indentation puts the whole document on one line; the line feed that ends it is
    // added by hand.
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    const std::string json = Json::writeString(writer, root) + "\n";

    CBinArchive ar(4096);
    ar.WriteInt32(0);
    ar.WriteString(m_pSensor->m_strName);
    for (int i = 0; i < 3; ++i)
        ar.WriteString("");
    if (CRMClientWnd* link = CBoxForm::Link())
        link->SendKMsg(m_box.m_strSN, 0, 0, "", KMSG_HISTORY_QUERY, 0, 0, json, ar.Buffer(), ar.Length());
}

// Replaces the current result with the rows of the reply. The old rows, stamps and status text go
// first, then the rows are read, the view is rebuilt, and a non-zero result is reported last.
void CSensorHDQueryDlg::ReadHistoryReply(CBinArchive& ar)
{
    m_pResult->ClearRows();
    // Zero marks both views as not built from the new rows; BuildTable and BuildChart set the
    // stamps again.
    m_tmTable = m_tmChart = 0;
    SetStatus({});
    m_pResult->result = ReadHistoryReplyRows(ar, m_pResult->rows);
    // The view always follows the result, so an error never leaves older rows on show.
    RebuildView();
    if (m_pResult->result != 0)
        ShowFailure(m_pResult->result);
}

void CSensorHDQueryDlg::BuildTable()
{
    m_pModel->SetRows(m_pResult->rows);
    m_tmTable = StampNow();
}

// Redraws the curve from the current result in one pass, applying the three option boxes as it
// goes. The curve is emptied first, so a repeated call does not add the same points twice.
void CSensorHDQueryDlg::BuildChart()
{
    CKVCurve* curve = m_pChart->GetCurve(0);
    curve->RemoveAllPoints();
    m_pChart->SetValueRange(1, 0);
    m_pChart->SetFirstPointReset(true);
    const std::vector<TZTQueryRow>& rows = m_pResult->rows;
    // With fewer than three rows the chart stays empty and is not stamped as built.
    if (rows.size() < 3) {
        m_pChart->update();
        return;
    }
    // The first and last rows give the range, so the rows must be in time order. The extra second
    // keeps the range from being empty when both share one second, and leaves room for the last
    // row's milliseconds.
    m_pChart->SetViewTimeRange(rows.front().time, static_cast<double>(rows.back().time) + 1);
    // Differences are measured from the first row of the result, even when the quality filter
    // keeps that row off the chart. Values 10, 12, 9 are drawn as 0, 2, -1.
    const double base = RowValue(rows.front());
    const bool skipBad = IsChecked(kIdFilterBad);
    const bool diff = IsChecked(kIdDiff);
    const bool steps = IsChecked(kIdZeroSteps);
    bool havePrev = false;
    double prev = 0;
    for (const TZTQueryRow& row : rows) {
        if (skipBad && row.quality != 0)
            continue;
        if (row.kind != ZTROW_KIND_INT64 && row.kind != ZTROW_KIND_DOUBLE)
            continue; // no value to draw
        // Dividing by 1000.0 keeps the fraction, so 250 ms adds 0.25 s; an integer division would
        // drop it.
        const double time = row.time + row.milliseconds / 1000.0;
        double value = RowValue(row);
        if (diff)
            value -= base;
        // A rise from about zero, or a fall to it, gets a helper point with the old value 0.01 s
        // earlier, so the line stays flat and then jumps instead of sloping. With 0 at 100 s and 5
        // at 160 s the points are (100, 0), (159.99, 0), (160, 5). When differences are drawn, the
        // test sees the differences. A step between zero and a negative value gets no helper
        // point.
        if (steps && havePrev &&
            ((NearZero(prev) && value - prev > 0.0001) || (NearZero(value) && prev - value > 0.0001)))
            m_pChart->AddPoint(row.quality, time - 0.01, prev, curve);
        m_pChart->AddPoint(row.quality, time, value, curve);
        // Skipped rows do not reach this line, so the step test compares with the last point
        // drawn.
        prev = value;
        havePrev = true;
    }
    m_pChart->SetReadout(true);
    m_pChart->update();
    m_tmChart = StampNow();
}

// Gets the path from the injected chooser if there is one, else from Qt's save dialog. An empty
// path is returned before the extension is added, because ".csv" alone would no longer look like a
// cancel to the callers.
std::filesystem::path CSensorHDQueryDlg::ChoosePath(const std::string& filter, const char* ext)
{
    std::filesystem::path chosen;
    if (m_chooser) {
        chosen = m_chooser(filter);
    } else {
        // The text before the first bar, such as "数据文件(*.csv)", is already in the form Qt expects
        // of a name filter.
        const QString name = qvtext::GbkToQString(filter.substr(0, filter.find('|')));
        const QString file = QFileDialog::getSaveFileName(this, {}, {}, name);
        if (!file.isEmpty())
            chosen = std::filesystem::path(file.toStdString());
    }
    if (chosen.empty())
        return chosen;
    return WithExtension(chosen, ext);
}

void CSensorHDQueryDlg::ExportCsv()
{
    const std::filesystem::path path = ChoosePath("数据文件(*.csv)|*.csv|", ".csv");
    if (path.empty())
        return;
    // The lines are taken from the table model, which may not have been filled since the last
    // reply, for instance while the chart is on show.
    if (m_tmTable == 0)
        BuildTable(); // the table as it shows the current result
    // Override cursors stack up, so this must be paired with the restore below; there is no return
    // between the two.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Binary mode keeps the CR LF written below as it is; text mode on Windows would add a second
    // CR.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        const std::string pointName = m_pSensor ? m_pSensor->m_strName : std::string();
        const std::string pointDesc = m_pSensor ? m_pSensor->m_strDesc : std::string();
        // The first line identifies the gateway and the point and starts with a semicolon, unlike
        // the numbered data lines. Without a point its two fields are empty.
        std::string text = FormatStdStringAny(";%s,%s,%s,%s,%s\r\n", m_box.m_strSN.c_str(), m_box.m_strName.c_str(),
                                              m_box.m_strDesc.c_str(), pointName.c_str(), pointDesc.c_str());
        const auto& rows = m_pModel->Rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The row number is printed from the loop index, so cell 0 is left out and cells 1 to
            // 4 follow it.
            const auto cells = CHistoryRowsModel::RowCells(static_cast<int>(i + 1), rows[i]);
            text += FormatStdStringAny("%d,%s,%s,%s,%s\r\n", static_cast<int>(i + 1), cells[1].c_str(),
                                       cells[2].c_str(), cells[3].c_str(), cells[4].c_str());
        }
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    QApplication::restoreOverrideCursor();
}

void CSensorHDQueryDlg::ExportBmp()
{
    // Drawn first, as the chart shows itself now (cursor information included).
    const QImage image = m_pChart->Grab();
    const std::filesystem::path path = ChoosePath("位图文件(*.bmp)|*.bmp|", ".bmp");
    if (path.empty())
        return;
    // The format is named in the save call, so it does not depend on the file's extension.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        image.save(&file, "BMP");
}

// Column 0 works as a handle: a click on its header selects that column, a click on one of its
// cells selects the row, and neither opens the menu. A click beyond the last header section gives
// -1 and does nothing. Elsewhere in the table, empty space included, the export menu opens.
void CSensorHDQueryDlg::OnTableMenu(const QPoint& pos, bool header)
{
    if (header) {
        const int column = m_pTable->horizontalHeader()->logicalIndexAt(pos);
        if (column >= 0)
            m_pTable->selectColumn(column);
        if (column <= 0)
            return;
    } else {
        const QModelIndex index = m_pTable->indexAt(pos);
        if (index.isValid() && index.column() == 0) {
            m_pTable->selectRow(index.row());
            return;
        }
    }
    auto menu = std::make_unique<QMenu>(this);
    QAction* csv = menu->addAction(qvtext::GbkToQString("导出csv数据文件"));
    // The menu's ownership passes to the call, so the action pointer serves just for comparison
    // and is not dereferenced afterwards.
    if (qvui::RunPopupMenu(std::move(menu), QCursor::pos()) == csv)
        ExportCsv();
}

void CSensorHDQueryDlg::OnChartMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    QAction* bmp = menu->addAction(qvtext::GbkToQString("输出BMP文件"));
    if (qvui::RunPopupMenu(std::move(menu), QCursor::pos()) == bmp)
        ExportBmp();
}

} // namespace qvconsole
