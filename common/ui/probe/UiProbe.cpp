// The demo test's view into a running program, off unless QV_UI_PROBE names a folder. Then,
// twice a second, the program writes what its visible windows show (titles, buttons, labels,
// plain edits, list and tree rows) to FOLDER/<program>.txt, and runs the next line the test
// appended to FOLDER/<program>.do once that line can be done:
//   click TEXT      clicks the visible, enabled button with this text
//   password TEXT   fills the visible password field
//   close TITLE     closes the visible window with this title
// Only the user who starts the program can set its environment, so this opens nothing to
// anyone else. Password fields are never written out.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kPeriodMs = 500;
constexpr int kMaxRows = 400;
constexpr const char* kInstalledMark = "qvUiProbeInstalled";

QString Plain(QString text)
{
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\n'), QLatin1String(" / "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

void DumpRows(const QAbstractItemModel* model, const QModelIndex& parent, QString& out, int& rows)
{
    for (int r = 0; r < model->rowCount(parent) && rows < kMaxRows; ++r, ++rows) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(parent); ++c)
            cells << Plain(model->index(r, c, parent).data(Qt::DisplayRole).toString());
        out += QLatin1String("row\t") + cells.join(QLatin1String(" | ")) + QLatin1Char('\n');
        const QModelIndex first = model->index(r, 0, parent);
        if (model->hasChildren(first))
            DumpRows(model, first, out, rows);
    }
}

void DumpWidget(QWidget* w, QString& out)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        out += QLatin1String("button\t") + Plain(b->text()) + (b->isEnabled() ? QString() : QStringLiteral(" [off]")) +
               QLatin1Char('\n');
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (!l->text().isEmpty())
            out += QLatin1String("label\t") + Plain(l->text()) + QLatin1Char('\n');
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->echoMode() == QLineEdit::Normal)
            out += QLatin1String("edit\t") + Plain(e->text()) + QLatin1Char('\n');
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        out += QLatin1String("combo\t") + Plain(c->currentText()) + QLatin1Char('\n');
    } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
        // A header shows its view's model again.
        if (v->model() && !qobject_cast<QHeaderView*>(w)) {
            int rows = 0;
            DumpRows(v->model(), v->rootIndex(), out, rows);
        }
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        out += QLatin1String("text\t") + Plain(t->toPlainText().left(4000)) + QLatin1Char('\n');
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        out += QLatin1String("text\t") + Plain(p->toPlainText().right(4000)) + QLatin1Char('\n');
    }
}

QList<QWidget*> VisibleWindows()
{
    QList<QWidget*> out;
    // The modal dialog first: a click goes to the window the user could reach.
    if (QWidget* modal = QApplication::activeModalWidget())
        out << modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !out.contains(w))
            out << w;
    return out;
}

class CUiProbe : public QObject {
public:
    CUiProbe(const QString& folder, QObject* parent) : QObject(parent)
    {
        QDir().mkpath(folder);
        const QString name = QCoreApplication::applicationName();
        m_dump = folder + QLatin1Char('/') + name + QLatin1String(".txt");
        m_commands = folder + QLatin1Char('/') + name + QLatin1String(".do");
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Tick(); });
        timer->start(kPeriodMs);
    }

private:
    void Tick()
    {
        // A click may open a modal dialog whose event loop runs this timer again.
        if (m_busy)
            return;
        m_busy = true;
        RunNextCommand();
        WriteDump();
        m_busy = false;
    }

    void WriteDump()
    {
        QString out;
        for (QWidget* top : VisibleWindows()) {
            out += QLatin1String("window\t") + QLatin1String(top->metaObject()->className()) + QLatin1Char('\t') +
                   Plain(top->windowTitle()) + QLatin1Char('\n');
            // A dialog owned by this window is a window of its own, listed apart.
            for (QWidget* w : top->findChildren<QWidget*>())
                if (w->isVisible() && w->window() == top)
                    DumpWidget(w, out);
        }
        QSaveFile file(m_dump);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(out.toUtf8());
            file.commit();
        }
    }

    void RunNextCommand()
    {
        QFile file(m_commands);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (m_done >= lines.size())
            return;
        const QString line = lines[m_done].trimmed();
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString arg = line.section(QLatin1Char(' '), 1);
        if (Run(verb, arg))
            ++m_done;
    }

    // True when the command was done (or can never be); false to try again on the next tick.
    static bool Run(const QString& verb, const QString& arg)
    {
        for (QWidget* top : VisibleWindows()) {
            if (verb == QLatin1String("close")) {
                if (Plain(top->windowTitle()) == arg) {
                    QMetaObject::invokeMethod(top, &QWidget::close, Qt::QueuedConnection);
                    return true;
                }
                continue;
            }
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (!w->isVisible() || !w->isEnabled() || w->window() != top)
                    continue;
                auto* button = qobject_cast<QAbstractButton*>(w);
                if (verb == QLatin1String("click") && button && Plain(button->text()) == arg) {
                    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
                    return true;
                }
                auto* edit = qobject_cast<QLineEdit*>(w);
                if (verb == QLatin1String("password") && edit && edit->echoMode() == QLineEdit::Password) {
                    edit->setText(arg);
                    return true;
                }
            }
        }
        return verb != QLatin1String("click") && verb != QLatin1String("password") && verb != QLatin1String("close");
    }

    QString m_dump;
    QString m_commands;
    int m_done = 0;
    bool m_busy = false;
};

void InstallUiProbe()
{
    const QByteArray folder = qgetenv("QV_UI_PROBE");
    QCoreApplication* app = QCoreApplication::instance();
    if (folder.isEmpty() || !app || app->property(kInstalledMark).toBool())
        return;
    // A library loaded into a program that has a probe already (QVAccounts.so) adds none.
    app->setProperty(kInstalledMark, true);
    // Made once the event loop runs: the application object is still being built here.
    QMetaObject::invokeMethod(
        app,
        [app, path = QString::fromLocal8Bit(folder)] {
            if (qobject_cast<QApplication*>(app))
                new CUiProbe(path, app);
        },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallUiProbe)
