#pragma once
// CASXListDlg: a ZZ dialog around one report of records keyed as the server lists them (the
// apps of the platform, the accounts of an app). It holds what such a list always offers:
// the record behind a row, the built-in record on top, the context menu's frame with
// create and refresh, and the commands on the row the menu was opened on; each list adds
// its create dialog and its row commands.
#include "common/text/TextCase.h"
#include "console/fleet/ASXRecords.h"
#include "console/fleet/ZZDlg.h"

#include <QMenu>
#include <QTreeWidget>

#include <memory>

namespace qvconsole {

template <class TRecord>
class CASXListDlg : public CZZDlg {
public:
    // The commands every list has (row commands follow from 40004 on).
    enum : int { kCmdRefresh = 40001, kCmdCreate = 40002, kCmdDelete = 40003 };

    // createText: the menu text of kCmdCreate.
    CASXListDlg(int templateId, const char* caption, CZZModule* lent, QWidget* parent,
                const char* createText)
        : CZZDlg(templateId, caption, lent, parent), m_pszCreateText(createText)
    {
    }

    QTreeWidget* List() const { return m_pList; }
    // The record of a row (null when none).
    const TRecord* RowRecord(int row) const
    {
        const auto it = m_records.find(RowKey(m_pList, row));
        return it == m_records.end() ? nullptr : it->second.get();
    }
    void SelectRow(int row) { m_nSelRow = SelectOnly(m_pList, row); }

    // Create and the row commands, with the row below, when one is selected: separated.
    // Refresh and the list's further commands last.
    std::unique_ptr<QMenu> ContextMenu(int) override
    {
        m_nSelRow = FirstSelectedRow(m_pList);
        auto menu = std::make_unique<QMenu>(this);
        AddMenuCommand(*menu, m_pszCreateText, kCmdCreate);
        if (m_nSelRow >= 0) {
            menu->addSeparator();
            AddRowCommands(*menu);
        }
        menu->addSeparator();
        AddMenuCommand(*menu, "刷新列表", kCmdRefresh);
        AddListCommands(*menu);
        return menu;
    }

    void OnCommand(int id) override
    {
        switch (id) {
        case kCmdRefresh:
            SetLoadPending();
            return;
        case kCmdCreate:
            RunCreate();
            SetLoadPending();
            return;
        default:
            break;
        }
        if (OnListCommand(id))
            return;
        // A copy: a reload while the command's question or nested dialog is open replaces
        // the records, and the command must still act on the row the operator chose.
        if (const TRecord* record = RowRecord(m_nSelRow)) {
            const TRecord chosen = *record;
            OnRowCommand(id, chosen);
        }
    }

protected:
    // The create dialog, run nested (the list loads again after it).
    virtual void RunCreate() = 0;
    // The menu items for the selected row.
    virtual void AddRowCommands(QMenu& menu) = 0;
    // Further items after refresh.
    virtual void AddListCommands(QMenu&) {}
    // A command that needs no row; false when id is none of them.
    virtual bool OnListCommand(int) { return false; }
    // record: the chosen row's record as it was when the command began, alive for the
    // whole command; a live record is found again by its key.
    virtual void OnRowCommand(int id, const TRecord& record) = 0;

    // Before a new list: no rows, no records, no selected row.
    void ClearRecords()
    {
        m_pList->clear();
        m_records.clear();
        m_nSelRow = -1;
    }
    // One row per record in key order, the one named builtIn (any case) on top; rowTexts(item,
    // record) writes a row's columns.
    template <class RowTexts>
    void FillRecords(const char* builtIn, RowTexts rowTexts)
    {
        FillSuspended(m_pList, [&] {
            for (const auto& [key, record] : m_records) {
                auto* item = new QTreeWidgetItem;
                rowTexts(item, *record);
                SetItemKey(item, key);
                if (qvtext::CompareNoCase(record->name.c_str(), builtIn) == 0)
                    m_pList->insertTopLevelItem(0, item);
                else
                    m_pList->addTopLevelItem(item);
            }
        });
    }

    QTreeWidget* m_pList = nullptr;
    TASXMap<TRecord> m_records;
    int m_nSelRow = -1;

private:
    const char* m_pszCreateText;
};

} // namespace qvconsole
