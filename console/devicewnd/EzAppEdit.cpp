/*
 * Gives a configurator plug-in its access to one application and to the console's tags.
 * Configuration calls work directly on the owning TEzApp, and tag calls go through its gateway to
 * that gateway's tag database. The application, its gateway and the database may each be missing,
 * and the calls check for that. The reserved entries only return fixed values.
 */
#include "console/devicewnd/EzAppEdit.h"

#include "common/text/TextCase.h"
#include "console/devicewnd/EzApp.h"
#include "console/devicewnd/UDbTagSelWnd.h"
#include "console/model/UDb.h"
#include "console/model/UDbTag.h"
#include "console/model/XBox.h"

#include <QWidget>

namespace qvconsole {

namespace {
CEzAppEdit::PickerRunner& Runner()
{
    // A local static is built on first use, so a runner can be installed without depending on the
    // order of static initialisation.
    static CEzAppEdit::PickerRunner runner;
    return runner;
}
} // namespace

void CEzAppEdit::SetPickerRunner(PickerRunner runner)
{
    Runner() = std::move(runner);
}

CEzAppEdit::CEzAppEdit(TEzApp* app) : m_pApp(app) {}

// The block array, when a plug-in gave it elements, goes with the unique_ptr.
CEzAppEdit::~CEzAppEdit() = default;

std::int32_t CEzAppEdit::GetVersion() { return m_nVersion; }
std::int32_t CEzAppEdit::Reserved1(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return -1; }
std::int32_t CEzAppEdit::Reserved2(std::int32_t, std::int32_t, std::int32_t) { return -1; }
std::int32_t CEzAppEdit::Reserved3(std::int32_t) { return -1; }

std::string CEzAppEdit::GetConfig()
{
    return m_pApp ? m_pApp->m_strConfig : std::string();
}

void CEzAppEdit::SetConfig(const char* text)
{
    // A null text leaves the configuration alone; an empty string clears it.
    if (text && m_pApp)
        m_pApp->m_strConfig = text;
}

std::string CEzAppEdit::Reserved6() { return {}; }
void CEzAppEdit::Reserved7(std::int32_t) {}
std::int32_t CEzAppEdit::Reserved8() { return 0; }
std::int32_t CEzAppEdit::Reserved9() { return -1; }
std::int32_t CEzAppEdit::GetParam() { return m_nParam; }
// This and GetBuffer hand out the address of a member: the caller must not free it or use it after
// this object is gone.
void* CEzAppEdit::GetTextBlock() { return &m_textBlock; }
void* CEzAppEdit::GetBuffer() { return m_buffer.data(); }
std::int32_t CEzAppEdit::Reserved13(std::int32_t) { return -1; }
std::int32_t CEzAppEdit::Reserved14(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return -1; }

std::int32_t CEzAppEdit::SelectTag(std::string& tag, std::int32_t, std::int32_t, void* parentWindow)
{
    // Qt finds no dialog templates in modules, so there is no resource handle to switch.
    const std::string initial = qvtext::TrimStdString(tag);
    // The database pointer is only borrowed and may be null; the picker is still opened then.
    CUDb* udb = m_pApp && m_pApp->m_pBox ? m_pApp->m_pBox->m_pUDb.get() : nullptr;
    CUDbTagSelWnd picker(initial, udb, static_cast<QWidget*>(parentWindow));
    const int result = Runner() ? Runner()(picker) : picker.exec();
    // 1 is QDialog::Accepted. On any other result the caller's tag stays unchanged, without even
    // the trimming.
    if (result != 1)
        return -1;
    tag = picker.m_strPath;
    return 0;
}

std::string CEzAppEdit::GetTagDescription(std::string path, std::int32_t)
{
    CUDb* udb = m_pApp && m_pApp->m_pBox ? m_pApp->m_pBox->m_pUDb.get() : nullptr;
    const CUDbTag* found = udb ? udb->FindTagByPath(path) : nullptr;
    // An unknown path and a tag without a description both give an empty string.
    return found ? found->m_strDesc : std::string();
}

} // namespace qvconsole
