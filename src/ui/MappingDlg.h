#pragma once
// Logic of the "Column Mapping" dialog: lists the columns of the table selected in the objects tree with
// the types the scan derived, lets the user pick an output type per column, and on "Save Changes"
// stores a CREATE statement rebuilt from the picked types as the table's generated statement (m_vCreateStatements).
// Front ends render its state and forward the clicks.
#include <string>
#include <vector>

namespace varnel {

class CMainFrame;

// Output type names offered in the type list, in this order.
inline const std::vector<std::u16string>& MappingOutputTypes()
{
    static const std::vector<std::u16string> types = {u"TEXT",     u"Memo",       u"Number", u"INTEGER",
                                                      u"double",   u"CURRENCY",   u"AUTONUMBER", u"date",
                                                      u"OLEOBJECT", u"time",      u"YesNO",  u"BINARY"};
    return types;
}

inline constexpr char16_t kMappingSelectTypeMessage[] = u"please select column type from combo box";
inline constexpr char16_t kMappingChangesDoneMessage[] = u"Changes Done";

class MappingDlg
{
public:
    struct ListRow
    {
        std::u16string columnName; // as in the table descriptor (a primary-key marker included)
        std::u16string dataType;   // type derived by the scan
        std::u16string mapping;    // type chosen for the rebuilt statement
        bool changed = false;      // the user picked a type for it ("Change column type")
    };

    explicit MappingDlg(CMainFrame& frame);

    // Fills the list from the selected tree item. Refused (empty list, message shown) while a process
    // still works on the engine's lists.
    void OnInitDialog();
    // A click on the list: row index, or -1 when the click hit no row.
    void OnListClick(int row);
    // The type list's current text changed (the user picked an entry or cleared it).
    void OnTypeSelected(const std::u16string& text) { m_strTypeSelection = text; }
    void OnChangeColumnType();
    void OnSaveChanges();

    // 1-based position of the table item whose text matches name (square brackets removed and white
    // space trimmed on both sides, compared exactly); 0 when no table item matches.
    int FindTablePosition(const std::u16string& name) const;
    // "Create Table [name] (col type , col type )" from the current mapping.
    std::u16string RebuildCreateTable() const;

    bool Refused() const { return m_bRefused; }

    // ---- control state for the front end ----
    std::u16string m_strSelectedTable;               // "Selected Table:" box
    std::vector<std::u16string> m_vColumnHeadings;   // empty until a table is listed
    std::vector<ListRow> m_vRows;
    std::u16string m_strColumnNameLabel = u"Column Name:";
    std::u16string m_strTypeSelection;               // type list's current text
    bool m_bChangeEnabled = false;                   // "Change column type"

    // ---- working state ----
    std::u16string m_strMappingTable;
    int m_nMappingRow = -1;
    int m_nTableIndex = -1; // the table's index in the engine's lists, -1 when none is listed

private:
    // Puts the types the user changed into the recovered CREATE text that a save runs.
    void ApplyMappedTypesToSavedStatement();
    std::u16string Clean(const std::u16string& text);
    CMainFrame& m_frame;
    bool m_bRefused = false;
};

} // namespace varnel
