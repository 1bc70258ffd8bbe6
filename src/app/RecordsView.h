#pragma once
// The client area: the records list (with a filter box and its count above it) or the read-only
// statement text box, whichever the records model (CVarnelStatic) shows. Selected cells copy to the
// clipboard as tab-separated text. A click on a column heading sorts by it (ascending, descending, then
// the list's own order again); rows arriving while the list is scrolled down keep the rows in sight.
#include <QTableView>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace varnel {
class CVarnelStatic;
}

namespace varnel::app {

class RecordsTableModel;

class RecordsTable : public QTableView
{
    Q_OBJECT
public:
    explicit RecordsTable(RecordsTableModel& model, QWidget* parent = nullptr);
    void CopySelection();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnHeadingClicked(int column);
    void ShowSortIndicator();
    void KeepRowsInSight(int first, int last);

    RecordsTableModel& m_model;
};

class RecordsView : public QWidget
{
    Q_OBJECT
public:
    RecordsView(CVarnelStatic& view, QWidget* parent = nullptr);

    RecordsTableModel* Model() const { return m_pModel; }
    RecordsTable* Table() const { return m_pTable; }
    QPlainTextEdit* StatementBox() const { return m_pStatement; }
    QLineEdit* FilterBox() const { return m_pFilter; }
    QLabel* CountLabel() const { return m_pCount; }

private:
    void SyncPresentation();
    void ShowCounts();

    CVarnelStatic& m_view;
    RecordsTableModel* m_pModel = nullptr;
    QWidget* m_pListPage = nullptr;
    QLineEdit* m_pFilter = nullptr;
    QLabel* m_pCount = nullptr;
    RecordsTable* m_pTable = nullptr;
    QPlainTextEdit* m_pStatement = nullptr;
    int m_nShownColumns = -1;
};

} // namespace varnel::app
