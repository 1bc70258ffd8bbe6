#include "app/RecordsView.h"

#include "app/RecordsTableModel.h"
#include "ui/CVarnelStatic.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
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
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);

    auto* copy = new QAction(QStringLiteral("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &RecordsTable::CopySelection);
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void RecordsTable::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy))
    {
        CopySelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void RecordsTable::CopySelection()
{
    const QString text = m_model.CopyText(selectionModel()->selectedIndexes());
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

RecordsView::RecordsView(CVarnelStatic& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    m_pModel = new RecordsTableModel(view, this);

    m_pListPage = new QWidget(this);
    m_pFilter = new QLineEdit(m_pListPage);
    m_pFilter->setPlaceholderText(QStringLiteral("Filter records (text in any column)"));
    m_pFilter->setClearButtonEnabled(true);
    m_pTable = new RecordsTable(*m_pModel, m_pListPage);
    auto* listLayout = new QVBoxLayout(m_pListPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    listLayout->addWidget(m_pFilter);
    listLayout->addWidget(m_pTable);

    m_pStatement = new QPlainTextEdit(this);
    m_pStatement->setReadOnly(true);
    m_pStatement->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pListPage);
    layout->addWidget(m_pStatement);

    connect(m_pFilter, &QLineEdit::textChanged, m_pModel, &RecordsTableModel::SetFilter);
    connect(m_pModel, &RecordsTableModel::PresentationChanged, this, &RecordsView::SyncPresentation);
    connect(m_pModel, &QAbstractItemModel::modelReset, this, [this] { m_nShownColumns = -1; });
    // A filter typed for one table does not carry over to the next preview.
    connect(m_pModel, &RecordsTableModel::ListRestarted, m_pFilter, &QLineEdit::clear);
    SyncPresentation();
}

void RecordsView::SyncPresentation()
{
    const QString statement = QString::fromStdU16String(m_view.StatementText());
    if (m_pStatement->toPlainText() != statement)
        m_pStatement->setPlainText(statement);
    m_pListPage->setVisible(m_view.IsListVisible());
    m_pStatement->setVisible(m_view.IsTextVisible());
    if (m_nShownColumns != m_pModel->TableColumnCount())
    {
        m_nShownColumns = m_pModel->TableColumnCount();
        for (int c = 0; c < m_nShownColumns; ++c)
            m_pTable->setColumnWidth(c, kColumnWidth);
        m_pTable->setColumnWidth(m_nShownColumns, kTrailingWidth);
    }
}

} // namespace varnel::app
