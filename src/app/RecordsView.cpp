/*
 * Builds the client area: RecordsView stacks a filter box and its count label with a RecordsTable
 * above a read-only statement box, and keeps them in step with the records model through the
 * model's signals. Typing in the filter box sets the model's filter. Count, sort and reset signals
 * rewrite the count label, and PresentationChanged updates the statement text, which part is
 * visible and the column widths. RecordsTable turns heading clicks into the model's sort cycle and
 * copies selected cells through the model's CopyText. When rows are inserted above the first row
 * in sight, it scrolls by their number.
 */
#include "app/RecordsView.h"

#include "app/RecordsTableModel.h"
#include "ui/CVarnelStatic.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace varnel::app {

namespace {
constexpr int kColumnWidth = 120;     // width of each table column
constexpr int kTrailingWidth = 1500;  // the empty column after them
} // namespace

RecordsTable::RecordsTable(RecordsTableModel& model, QWidget* parent) : QTableView(parent), m_model(model)
{
    setModel(&model);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    // Uniform row heights: scrolling a million rows costs the same as scrolling ten.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus 6 pixels, so a 16-pixel font gives 22-pixel rows.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    // Tab leaves the list (arrows move between cells), as it leaves every other field.
    setTabKeyNavigation(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &RecordsTable::OnHeadingClicked);
    // A heading click sorts; it does not select the column as well (as with the view's own sorting).
    disconnect(horizontalHeader(), SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    disconnect(horizontalHeader(), SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    connect(&model, &RecordsTableModel::SortApplied, this, &RecordsTable::ShowSortIndicator);
    // The model reports each batch of shown rows with rowsInserted, and the scroll position is
    // corrected from that range.
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { KeepRowsInSight(first, last); });
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);

    auto* copy = new QAction(QStringLiteral("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut fires only while the table has focus, so the copy keys in the filter box still
    // copy the box's own text.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &RecordsTable::CopySelection);
    addAction(copy);
    // Right-clicking shows the widget's actions, Copy among them, as the context menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void RecordsTable::keyPressEvent(QKeyEvent* event)
{
    // The copy keys are caught here so they copy the whole selection through CopyText instead of
    // reaching the base class's key handling.
    if (event->matches(QKeySequence::Copy))
    {
        CopySelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void RecordsTable::OnHeadingClicked(int column)
{
    if (column >= m_model.TableColumnCount())
        return; // the empty column after the table's columns
    // For example, three clicks on column 2 sort it ascending, then descending, then pass -1 to
    // restore the list's own order.
    if (m_model.SortColumn() != column)
        m_model.SortBy(column, Qt::AscendingOrder);
    else if (m_model.SortOrder() == Qt::AscendingOrder)
        m_model.SortBy(column, Qt::DescendingOrder);
    else
        m_model.SortBy(-1, Qt::AscendingOrder);
}

void RecordsTable::ShowSortIndicator()
{
    const int column = m_model.SortColumn();
    // Column -1 means unsorted, so the indicator is hidden rather than left on the last column.
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        horizontalHeader()->setSortIndicator(column, m_model.SortOrder());
}

void RecordsTable::KeepRowsInSight(int first, int last)
{
    // New rows go in near the top of the list: when the user looks further down, the rows in sight
    // stay in sight instead of sliding away under the arriving ones.
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    // The scroll bar's value counts rows here. At the top, or with rows inserted below the top
    // row, nothing in sight moves. With top 50 and rows 0–9 inserted, the value becomes 60 and the
    // same row stays on top.
    if (top == 0 || first > top)
        return;
    // The scroll range must take in the new rows first, or setValue would be clamped to the old
    // maximum.
    updateGeometries();
    bar->setValue(top + (last - first + 1));
}

void RecordsTable::CopySelection()
{
    const QString text = m_model.CopyText(selectionModel()->selectedIndexes());
    // An empty selection gives empty text, and the clipboard is then left as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

RecordsView::RecordsView(CVarnelStatic& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    // The model is parented to this widget, so it is destroyed with the view.
    m_pModel = new RecordsTableModel(view, this);

    m_pListPage = new QWidget(this);
    m_pFilter = new QLineEdit(m_pListPage);
    m_pFilter->setPlaceholderText(QStringLiteral("Filter records (text in any column)"));
    m_pFilter->setClearButtonEnabled(true);
    m_pFilter->setObjectName(QStringLiteral("filterBox"));
    m_pCount = new QLabel(m_pListPage);
    m_pCount->setObjectName(QStringLiteral("filterCount"));
    m_pTable = new RecordsTable(*m_pModel, m_pListPage);
    m_pTable->setObjectName(QStringLiteral("recordsTable"));
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(m_pFilter, 1);
    filterRow->addWidget(m_pCount);
    auto* listLayout = new QVBoxLayout(m_pListPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    listLayout->addLayout(filterRow);
    listLayout->addWidget(m_pTable);
    setTabOrder(m_pFilter, m_pTable);

    m_pStatement = new QPlainTextEdit(this);
    m_pStatement->setReadOnly(true);
    m_pStatement->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pListPage);
    layout->addWidget(m_pStatement);

    connect(m_pFilter, &QLineEdit::textChanged, m_pModel, &RecordsTableModel::SetFilter);
    connect(m_pModel, &RecordsTableModel::PresentationChanged, this, &RecordsView::SyncPresentation);
    // Forgetting the column count makes the next SyncPresentation reapply the widths, even when
    // the new table has as many columns as the old one.
    connect(m_pModel, &QAbstractItemModel::modelReset, this, [this] { m_nShownColumns = -1; });
    // A filter typed for one table does not carry over to the next preview.
    connect(m_pModel, &RecordsTableModel::ListRestarted, m_pFilter, &QLineEdit::clear);
    connect(m_pModel, &RecordsTableModel::CountsChanged, this, &RecordsView::ShowCounts);
    connect(m_pModel, &RecordsTableModel::SortApplied, this, &RecordsView::ShowCounts);
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &RecordsView::ShowCounts);
    // These calls set the initial state, before the model has emitted anything.
    SyncPresentation();
    ShowCounts();
}

void RecordsView::ShowCounts()
{
    const QLocale locale;
    const auto total = static_cast<qlonglong>(m_pModel->TotalRows());
    // With no filter and 1234567 rows, an English locale shows "1,234,567 rows". With a filter,
    // rowCount gives the rows kept so far, e.g. "12 of 1,234,567 rows match".
    QString text = m_pModel->Filter().isEmpty()
                       ? QStringLiteral("%1 rows").arg(locale.toString(total))
                       : QStringLiteral("%1 of %2 rows match").arg(locale.toString(m_pModel->rowCount()), locale.toString(total));
    // The ellipsis is added only while a filter or a sort still has work pending. A plain growing
    // total needs no mark.
    if (m_pModel->HasPendingWork() && (!m_pModel->Filter().isEmpty() || m_pModel->IsSorting()))
        text += QStringLiteral(" …");
    if (m_pCount->text() != text)
        m_pCount->setText(text);
}

void RecordsView::SyncPresentation()
{
    const QString statement = QString::fromStdU16String(m_view.StatementText());
    // Replacing unchanged text would reset the box's cursor and scroll position.
    if (m_pStatement->toPlainText() != statement)
        m_pStatement->setPlainText(statement);
    m_pListPage->setVisible(m_view.IsListVisible());
    m_pStatement->setVisible(m_view.IsTextVisible());
    // Widths are set only when the column count changes, so widths the user dragged survive
    // ordinary updates.
    if (m_nShownColumns != m_pModel->TableColumnCount())
    {
        m_nShownColumns = m_pModel->TableColumnCount();
        for (int c = 0; c < m_nShownColumns; ++c)
            m_pTable->setColumnWidth(c, kColumnWidth);
        // The trailing empty column sits at index TableColumnCount and is made 1500 pixels wide.
        m_pTable->setColumnWidth(m_nShownColumns, kTrailingWidth);
    }
}

} // namespace varnel::app
