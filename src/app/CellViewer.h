#pragma once
// The cell viewer pane: the whole value of the current cell of the records list. A text in full (also
// long and multi-line), a number as the list shows it, NULL marked as NULL (unlike the empty text), a
// blob's size and its bytes in hex; "Save value to file…" writes the value's bytes (a text as UTF-8).
#include "engine/RecoveredRow.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace varnel::app {

class QtDialogs;

// What the viewer shows of a value: a line that names its kind and size, and its text (capped).
struct CellPresentation
{
    QString kind;     // e.g. "NULL", "Text, 5 characters", "Blob, 3 bytes"
    QString text;     // the value, or the blob's bytes as hex lines
    QString emptyNote; // shown in place of an empty text: "NULL" or "(empty text)"
    bool truncated = false;
};
CellPresentation PresentValue(const RecoveredValue& value);
// Hex lines of bytes: offset, 8 bytes in hex, their printable ASCII.
QString HexDump(std::string_view bytes);

class CellViewer : public QWidget
{
    Q_OBJECT
public:
    explicit CellViewer(QtDialogs& dialogs, QWidget* parent = nullptr);

    // Shows a value of the named column; Clear shows nothing.
    void Show(const QString& column, const RecoveredValue& value);
    void Clear();

    QLabel* KindLabel() const { return m_pKind; }
    QPlainTextEdit* ValueBox() const { return m_pValue; }
    QPushButton* SaveButton() const { return m_pSave; }

private:
    void OnSave();

    QtDialogs& m_dialogs;
    QLabel* m_pColumn = nullptr;
    QLabel* m_pKind = nullptr;
    QPlainTextEdit* m_pValue = nullptr;
    QPushButton* m_pSave = nullptr;
    QString m_strColumn;
    RecoveredValue m_value;
    bool m_bHasValue = false;
};

} // namespace varnel::app
