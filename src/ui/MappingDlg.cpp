/*
 * Drives the column type mapping dialog for one recovered table, using state it shares with
 * CMainFrame. The frame's m_vMappingColumns and m_vMappingTypes are parallel lists with one entry
 * per column; OnInitDialog fills them and OnChangeColumnType edits them. m_vRows keeps each row's
 * shown name, declared type, mapping and changed flag. OnInitDialog must run first: it finds the
 * table through the objects tree's selected item, whose item data indexes the engine's schema
 * tables. OnSaveChanges then stores a rebuilt CREATE text in generatedCreate and patches the
 * changed columns' types in the table's recovered statement.
 */
#include "ui/MappingDlg.h"

#include "engine/v3/StatementAnalysis.h"
#include "process/CMainFrame.h"
#include "platform/TextConvert.h"

#include <algorithm>
#include <cwctype>

namespace varnel {

namespace {

std::u16string RemoveAll(std::u16string text, std::u16string_view what)
{
    // An empty pattern would match at every position and the loop would never end, so the text is
    // returned unchanged.
    if (what.empty())
        return text;
    // The search resumes at pos, where the text after an erased match now starts: removing "X"
    // from "aXXb" gives "ab".
    for (std::size_t pos = text.find(what); pos != std::u16string::npos; pos = text.find(what, pos))
        text.erase(pos, what.size());
    return text;
}

std::u16string RemoveBrackets(std::u16string text)
{
    std::erase(text, u'[');
    std::erase(text, u']');
    return text;
}

std::u16string Trim(const std::u16string& text)
{
    // Each UTF-16 code unit is classified on its own by the C library's wide-character test.
    const auto isSpace = [](char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

MappingDlg::MappingDlg(CMainFrame& frame) : m_frame(frame) {}

std::u16string MappingDlg::Clean(const std::u16string& text)
{
    // Without an engine the name is returned uncleaned.
    if (!m_frame.m_pEngine)
        return text;
    // m_bScanning is raised only for the duration of the engine's CleanColumnName call.
    m_frame.m_bScanning = true;
    std::u16string cleaned = m_frame.m_pEngine->CleanColumnName(text);
    m_frame.m_bScanning = false;
    return cleaned;
}

void MappingDlg::OnInitDialog()
{
    // Cleared first, so a refused or abandoned open leaves the frame's lists empty rather than
    // holding another table's columns.
    m_frame.m_vMappingColumns.clear();
    m_frame.m_vMappingTypes.clear();
    // A running scan or save changes the engine's lists on its worker (and a stopped worker may still
    // be finishing): the dialog must neither read them nor toggle m_bScanning under it.
    if (m_frame.IsProcessRunning() || m_frame.IsWorkerRunning())
    {
        m_bRefused = true;
        m_frame.ShowMessage(u"Please wait for the running process.");
        return;
    }
    const CXHtmlTree& tree = *m_frame.m_pObjectsTree;
    const HTREEITEM item = tree.GetSelectedItem();
    const HTREEITEM parent = tree.GetParentItem(item);
    // Only an item whose parent carries kItemTables is a table; 0 is the no-item handle.
    if (item == 0 || parent == 0 || tree.GetItemData(parent) != kItemTables)
        return;
    m_strSelectedTable = tree.GetItemText(item);

    const sqlite_base* engine = m_frame.m_pEngine.get();
    const std::intptr_t index = tree.GetItemData(item);
    // Item data outside the schema's table range leaves the dialog without rows, although
    // m_strSelectedTable is already set.
    if (!engine || index < 0 || static_cast<std::size_t>(index) >= engine->m_schema.tables.size())
        return;
    m_nTableIndex = static_cast<int>(index);
    // The types come from the table's own entry (its list index), not from a search by name: two
    // tables may carry the same name, and a name that matches nothing must not hit another table.
    const RecoveredTable& table = engine->m_schema.tables[static_cast<std::size_t>(index)];
    m_vColumnHeadings = {u"Column Name", u"Column DataType", u"Column Mapping"};
    for (const RecoveredColumn& recovered : table.columns)
    {
        // The shown name keeps kPkMarkerText for a rowid alias. The frame's list gets the cleaned
        // name with the marker removed, wrapped in brackets.
        const std::u16string column = Utf8ToUtf16(recovered.name) + (recovered.rowidAlias ? kPkMarkerText : u"");
        m_frame.m_vMappingColumns.push_back(u"[" + RemoveAll(Clean(column), kPkMarkerText) + u"]");
        m_vRows.push_back({column, {}, {}});
    }
    m_strMappingTable = Trim(Utf8ToUtf16(table.name));

    for (std::size_t r = 0; r < m_vRows.size(); ++r)
    {
        // m_vRows was built from table.columns in the same order, so r indexes both.
        const std::u16string type = Utf8ToUtf16(table.columns[r].mappedType);
        m_vRows[r].dataType = type;
        // The mapping starts equal to the declared type, so an untouched row is rebuilt with its
        // own type.
        m_vRows[r].mapping = type;
        m_frame.m_vMappingTypes.push_back(type);
    }
}

void MappingDlg::OnListClick(int row)
{
    m_nMappingRow = row;
    const auto& names = m_frame.m_vMappingColumns;
    // The label and type are taken only for a row inside the frame's lists, and the change action
    // is enabled only for a row inside m_vRows. m_nMappingRow is kept even when out of range, and
    // OnChangeColumnType checks it again.
    if (!m_vRows.empty() && row >= 0 && static_cast<std::size_t>(row) < names.size())
    {
        m_strColumnNameLabel = names[row];
        m_strTypeSelection = m_frame.m_vMappingTypes[row];
    }
    m_bChangeEnabled = row >= 0 && static_cast<std::size_t>(row) < m_vRows.size();
}

void MappingDlg::OnChangeColumnType()
{
    if (m_nMappingRow < 0 || static_cast<std::size_t>(m_nMappingRow) >= m_vRows.size())
        return;
    // The frame's type list takes the selection before the length check below.
    m_frame.m_vMappingTypes[m_nMappingRow] = m_strTypeSelection;
    // A selection of zero or one character shows a message and leaves the row's mapping and
    // changed flag as they were.
    if (m_strTypeSelection.size() > 1)
    {
        // Brackets are stripped before wrapping, so repeated changes keep "[t]" rather than
        // producing "[[t]]".
        m_strMappingTable = u"[" + RemoveBrackets(m_strMappingTable) + u"]";
        m_vRows[m_nMappingRow].mapping = m_strTypeSelection;
        m_vRows[m_nMappingRow].changed = true;
    }
    else
        m_frame.ShowMessage(kMappingSelectTypeMessage);
}

void MappingDlg::OnSaveChanges()
{
    if (m_vRows.empty() || !m_frame.m_pEngine)
        return;
    // Removes the wrapping, because RebuildCreateTable adds its own brackets around the name.
    m_strMappingTable = RemoveBrackets(m_strMappingTable);
    std::vector<RecoveredTable>& tables = m_frame.m_pEngine->m_schema.tables;
    if (m_nTableIndex < 0 || static_cast<std::size_t>(m_nTableIndex) >= tables.size())
        return;
    // The rebuilt text takes every column's name and type from the frame's lists, changed or not.
    tables[static_cast<std::size_t>(m_nTableIndex)].generatedCreate = Utf16ToUtf8(RebuildCreateTable());
    ApplyMappedTypesToSavedStatement();
    m_frame.ShowMessage(kMappingChangesDoneMessage);
}

void MappingDlg::ApplyMappedTypesToSavedStatement()
{
    // The save runs the recovered CREATE text: only the changed columns' types change in it, so its
    // keys, AUTOINCREMENT, constraints and names stay.
    std::vector<std::optional<std::u16string>> types(m_vRows.size());
    bool changed = false;
    // Unchanged columns keep an empty optional. If no row changed, the statement is left as it is.
    for (std::size_t r = 0; r < m_vRows.size(); ++r)
        if (m_vRows[r].changed)
            types[r] = m_vRows[r].mapping, changed = true;
    if (!changed)
        return;
    const RecoveredSchema& schema = m_frame.m_pEngine->m_schema;
    const auto i = static_cast<std::size_t>(m_nTableIndex);
    // Without a recovered statement there is nothing to patch.
    if (i >= schema.tables.size() || schema.tables[i].statement.empty())
        return;
    // The statement is read in the width the file's texts were read in.
    std::string& statement = m_frame.m_pEngine->m_schema.tables[i].statement;
    // If the file's texts were UTF-16, the statement is converted to UTF-16 for the replacement
    // and back to UTF-8 for storage.
    if (schema.textsFromUtf16)
        statement = Utf16ToUtf8(ReplaceDeclaredTypes(std::u16string_view(Utf8ToUtf16(statement)), types));
    else
        statement = ReplaceDeclaredTypes(std::string_view(statement), types);
}

// Returns the 1-based position among the children of the root's first child, comparing names with
// brackets and edge spaces removed, so "[ Orders ]" matches "Orders". It returns 0 for no match or
// when either tree level is missing.
int MappingDlg::FindTablePosition(const std::u16string& name) const
{
    const CXHtmlTree& tree = *m_frame.m_pObjectsTree;
    const HTREEITEM root = tree.GetRootItem();
    const HTREEITEM tables = tree.GetChildItem(root);
    if (root == 0 || tables == 0)
        return 0;
    const std::u16string wanted = Trim(RemoveBrackets(name));
    int position = 0;
    for (HTREEITEM item : tree.GetChildren(tables))
    {
        ++position;
        if (Trim(RemoveBrackets(tree.GetItemText(item))) == wanted)
            return position;
    }
    return 0;
}

std::u16string MappingDlg::RebuildCreateTable() const
{
    std::u16string tableName = m_strMappingTable;
    // The engine's CleanColumnName is called directly here, without the m_bScanning toggle that
    // Clean applies.
    if (m_frame.m_pEngine)
        tableName = m_frame.m_pEngine->CleanColumnName(tableName);
    std::u16string sql = u"Create Table [" + tableName + u"] (";
    const auto& names = m_frame.m_vMappingColumns;
    const auto& types = m_frame.m_vMappingTypes;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            sql += u" , ";
        // Example: table "t" with columns "[id]" and "[name]" and types "INTEGER" and "TEXT" gives
        // "Create Table [t] ([id] INTEGER , [name] TEXT )". A column without a type entry gets an
        // empty type.
        sql += names[i] + u" " + (i < types.size() ? types[i] : std::u16string());
    }
    return sql + u" )";
}

} // namespace varnel
