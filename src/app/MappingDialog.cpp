/*
 * Shows a column-mapping editor that only draws and forwards: every piece of state lives in the
 * MappingDlg it is given. That state covers the table name, the column headings, the rows of name,
 * data type and mapping, the clicked column's label, the chosen type and whether Change is
 * enabled. The constructor builds the widgets once and wires each control to a MappingDlg handler.
 * After each handler that can change state (a list click, Change, Save), SyncFromLogic copies that
 * state back into the widgets. OK and Cancel only close the dialog.
 */
#include "app/MappingDialog.h"

#include "ui/MappingDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace varnel::app {

namespace {
constexpr int kMappingColumnWidth = 100;
// Converts the logic's UTF-16 strings for the Qt widgets.
QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
} // namespace

MappingDialog::MappingDialog(MappingDlg& logic, QWidget* parent) : QDialog(parent), m_logic(logic)
{
    setWindowTitle(QStringLiteral("Column Mapping"));

    m_pSelectedTable = new QLineEdit(this);
    m_pSelectedTable->setReadOnly(true);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(new QLabel(QStringLiteral("Selected Table:"), this));
    tableRow->addWidget(m_pSelectedTable);

    auto* group = new QGroupBox(QStringLiteral("Select column name  to change its mapping:"), this);
    m_pColumns = new QTableWidget(group);
    m_pColumns->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pColumns->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pColumns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pColumns->setShowGrid(true);
    m_pColumns->verticalHeader()->hide();
    m_pColumns->horizontalHeader()->setDefaultSectionSize(kMappingColumnWidth);
    m_pColumns->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The viewport is filtered, not the table, so that presses on empty space below the rows also
    // reach the logic.
    m_pColumns->viewport()->installEventFilter(this);

    m_pColumnName = new QLabel(this);
    m_pTypes = new QComboBox(group);
    // The type list is filled once here; SyncFromLogic selects by text, so a type the logic names
    // that is not in this list leaves the box with no current item.
    for (const std::u16string& type : MappingOutputTypes())
        m_pTypes->addItem(Q(type));
    m_pChangeButton = new QPushButton(QStringLiteral("Change column type"), group);
    m_pChangeButton->setToolTip(QStringLiteral("Change Column type"));
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(m_pColumnName);
    editRow->addWidget(m_pTypes, 1);
    editRow->addWidget(m_pChangeButton);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_pColumns);
    groupLayout->addLayout(editRow);

    m_pSaveButton = new QPushButton(QStringLiteral("Save Changes"), this);
    m_pSaveButton->setToolTip(QStringLiteral("Save Changes"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setToolTip(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setToolTip(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pSaveButton);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tableRow);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // Fires on user changes; during SyncFromLogic the box's signals are blocked, and that method
    // calls OnTypeSelected itself.
    connect(m_pTypes, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { m_logic.OnTypeSelected(text.toStdU16String()); });
    connect(m_pChangeButton, &QPushButton::clicked, this, [this] {
        m_logic.OnChangeColumnType();
        SyncFromLogic();
    });
    connect(m_pSaveButton, &QPushButton::clicked, this, [this] {
        m_logic.OnSaveChanges();
        SyncFromLogic();
    });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_pSelectedTable->setText(Q(m_logic.m_strSelectedTable));
    // The column count is set once from the headings; SyncFromLogic only fills rows, and fills
    // none when there are no headings.
    m_pColumns->setColumnCount(static_cast<int>(m_logic.m_vColumnHeadings.size()));
    QStringList headings;
    for (const std::u16string& h : m_logic.m_vColumnHeadings)
        headings << Q(h);
    m_pColumns->setHorizontalHeaderLabels(headings);
    // First sync, so the table and the edit row show the logic's state before any click.
    SyncFromLogic();
}

bool MappingDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pColumns->viewport() && event->type() == QEvent::MouseButtonPress)
    {
        // Every click on the list counts, also one below the last row (row -1).
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // For a point below the last row, indexAt gives an invalid index whose row() is -1, passed
        // on as is.
        m_logic.OnListClick(m_pColumns->indexAt(mouse->position().toPoint()).row());
        SyncFromLogic();
    }
    // The press is not consumed, so the table still selects the clicked row.
    return QDialog::eventFilter(watched, event);
}

void MappingDialog::SyncFromLogic()
{
    const auto& rows = m_logic.m_vRows;
    if (m_pColumns->columnCount() > 0)
    {
        m_pColumns->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        {
            const QString cells[] = {Q(rows[r].columnName), Q(rows[r].dataType), Q(rows[r].mapping)};
            // Three cells per row: name, data type, mapping. Cells added by setRowCount have no
            // item yet, so each is created on first sync and reused afterwards.
            for (int c = 0; c < 3; ++c)
            {
                QTableWidgetItem* item = m_pColumns->item(r, c);
                if (!item)
                    m_pColumns->setItem(r, c, item = new QTableWidgetItem);
                item->setText(cells[c]);
            }
        }
    }
    m_pColumnName->setText(Q(m_logic.m_strColumnNameLabel));
    {
        // Show the logic's type choice; a type outside the list leaves the box empty.
        const QSignalBlocker block(m_pTypes);
        m_pTypes->setCurrentIndex(m_pTypes->findText(Q(m_logic.m_strTypeSelection)));
    }
    // The shown text is reported back even though signals were blocked, so the logic learns the
    // type actually displayed; after findText returns -1 that text is empty.
    m_logic.OnTypeSelected(m_pTypes->currentText().toStdU16String());
    // Read after OnTypeSelected so the button follows the logic's state after that call.
    m_pChangeButton->setEnabled(m_logic.m_bChangeEnabled);
}

} // namespace varnel::app
