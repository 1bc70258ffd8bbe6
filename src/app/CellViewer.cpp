/*
 * Turns one recovered cell value into what the viewer pane shows and lets the user save it.
 * PresentValue builds a kind line, a capped text (decoded UTF-8, or a hex dump from HexDump) and
 * the placeholder for an empty value. Show stores the value and column, then fills the labels and
 * the read-only text box from that presentation. OnSave writes the stored value rather than the
 * shown text, so a truncated display still saves every byte. Clear resets the pane and disables
 * saving.
 */
#include "app/CellViewer.h"

#include "app/QtDialogs.h"
#include "process/CVarnelTolvaneProjApp.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace varnel::app {

namespace {

// More than this is not put into the text box (a value may be a gigabyte, and laying out a large text
// takes the GUI thread a while); saving writes it all.
constexpr std::size_t kShownBytes = 1u << 20;
// Caps the blob dump at 65536 bytes, which is 8192 lines of 44 characters, about 360,000
// characters in all.
constexpr std::size_t kShownHexBytes = 64u << 10; // a byte takes over five characters in hex
constexpr std::size_t kHexBytesPerLine = 8; // a line fits the pane's width

// Plural(1, "byte", "bytes") gives "1 byte", while 0 and 2 give "0 bytes" and "2 bytes".
QString Plural(qsizetype n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The bytes "Save value to file…" writes.
std::string BytesOf(const RecoveredValue& value)
{
    // Text and blob values are saved byte for byte. Integers and reals are saved as their
    // DisplayText, encoded to UTF-8 by toStdString. OnSave returns before it gets here for NULL.
    switch (value.kind)
    {
    case RecoveredValue::Kind::Text:
    case RecoveredValue::Kind::Blob:
        return value.bytes;
    case RecoveredValue::Kind::Null:
        return {};
    default:
        return QString::fromStdU16String(DisplayText(value)).toStdString();
    }
}

} // namespace

// Each line covers 8 bytes: an 8-digit hex offset, two spaces, each byte as upper-case hex plus a
// space, three spaces for each byte missing from the last line, a space, then the bytes as ASCII
// with anything outside 0x20..0x7E shown as '.'. For example, the bytes "AB" give "00000000  41 42
// ", 18 spaces of padding and then " AB".
QString HexDump(std::string_view bytes)
{
    QString out;
    // Each line takes 44 characters: 8 offset digits, 2 spaces, 24 for the hex, 1 space, 8 ASCII
    // characters and the newline.
    out.reserve(static_cast<qsizetype>(bytes.size() / kHexBytesPerLine + 1) * 44);
    for (std::size_t line = 0; line < bytes.size(); line += kHexBytesPerLine)
    {
        out += QStringLiteral("%1  ").arg(line, 8, 16, QLatin1Char('0'));
        QString ascii;
        for (std::size_t i = 0; i < kHexBytesPerLine; ++i)
        {
            if (line + i < bytes.size())
            {
                const auto byte = static_cast<unsigned char>(bytes[line + i]);
                out += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
                ascii += byte >= 0x20 && byte < 0x7F ? QChar(byte) : QLatin1Char('.');
            }
            else
                out += QStringLiteral("   ");
        }
        out += QLatin1Char(' ') + ascii + QLatin1Char('\n');
    }
    if (!out.isEmpty())
        out.chop(1);
    return out;
}

CellPresentation PresentValue(const RecoveredValue& value)
{
    CellPresentation shown;
    switch (value.kind)
    {
    case RecoveredValue::Kind::Null:
        shown.kind = QStringLiteral("NULL");
        shown.emptyNote = QStringLiteral("NULL");
        break;
    case RecoveredValue::Kind::Integer:
        shown.kind = QStringLiteral("Integer");
        shown.text = QString::fromStdU16String(DisplayText(value));
        break;
    case RecoveredValue::Kind::Real:
        shown.kind = QStringLiteral("Real");
        shown.text = QString::fromStdU16String(DisplayText(value));
        break;
    case RecoveredValue::Kind::Text:
    {
        // Truncation counts bytes, not characters. A 2,000,000-byte text shows its first 1,048,576
        // bytes and sets truncated.
        shown.truncated = value.bytes.size() > kShownBytes;
        shown.text = QString::fromUtf8(value.bytes.data(),
                                       static_cast<qsizetype>(std::min(value.bytes.size(), kShownBytes)));
        // A truncated text reports only its byte count, because the decoded prefix cannot give the
        // character count of the whole text. For example, "hello" gives "Text, 5 characters, 5
        // bytes".
        const QString whole = shown.truncated ? QString() : shown.text;
        shown.kind = QStringLiteral("Text, ") +
                     (shown.truncated ? Plural(static_cast<qsizetype>(value.bytes.size()), "byte", "bytes")
                                      : Plural(whole.size(), "character", "characters") + QStringLiteral(", ") +
                                            Plural(static_cast<qsizetype>(value.bytes.size()), "byte", "bytes"));
        shown.emptyNote = QStringLiteral("(empty text)");
        break;
    }
    case RecoveredValue::Kind::Blob:
        shown.kind = QStringLiteral("Blob, ") + Plural(static_cast<qsizetype>(value.bytes.size()), "byte", "bytes");
        shown.truncated = value.bytes.size() > kShownHexBytes;
        shown.text = HexDump(std::string_view(value.bytes).substr(0, kShownHexBytes));
        shown.emptyNote = QStringLiteral("(empty blob)");
        break;
    }
    if (shown.truncated)
        shown.kind += QStringLiteral(" (the beginning is shown; Save value to file… writes all of it)");
    return shown;
}

CellViewer::CellViewer(QtDialogs& dialogs, QWidget* parent) : QWidget(parent), m_dialogs(dialogs)
{
    m_pColumn = new QLabel(this);
    m_pColumn->setObjectName(QStringLiteral("cellColumn"));
    m_pColumn->setTextFormat(Qt::PlainText);
    QFont bold = m_pColumn->font();
    bold.setBold(true);
    m_pColumn->setFont(bold);
    m_pKind = new QLabel(this);
    m_pKind->setObjectName(QStringLiteral("cellKind"));
    m_pKind->setTextFormat(Qt::PlainText);
    m_pKind->setWordWrap(true);
    m_pValue = new QPlainTextEdit(this);
    m_pValue->setObjectName(QStringLiteral("cellValue"));
    m_pValue->setReadOnly(true);
    m_pValue->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pSave = new QPushButton(QStringLiteral("Save value to file…"), this);
    m_pSave->setObjectName(QStringLiteral("cellSave"));
    connect(m_pSave, &QPushButton::clicked, this, &CellViewer::OnSave);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_pColumn);
    layout->addWidget(m_pKind);
    layout->addWidget(m_pValue, 1);
    layout->addWidget(m_pSave, 0, Qt::AlignRight);
    Clear();
}

// The stored value is reset too, so OnSave finds nothing to write. The placeholder is emptied so
// that an earlier "NULL" note does not stay behind.
void CellViewer::Clear()
{
    m_bHasValue = false;
    m_value = {};
    m_pColumn->setText(QStringLiteral("No cell selected"));
    m_pKind->clear();
    m_pValue->clear();
    m_pValue->setPlaceholderText(QString());
    m_pSave->setEnabled(false);
}

// Keeps a copy of the value for OnSave. Blobs use the system fixed-width font without wrapping so
// the hex columns line up. Other kinds go back to the pane's font and wrap at the widget width.
void CellViewer::Show(const QString& column, const RecoveredValue& value)
{
    m_bHasValue = true;
    m_strColumn = column;
    m_value = value;
    const CellPresentation shown = PresentValue(value);
    m_pColumn->setText(column);
    m_pKind->setText(shown.kind);
    const bool blob = value.kind == RecoveredValue::Kind::Blob;
    m_pValue->setFont(blob ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font());
    m_pValue->setLineWrapMode(blob ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    m_pValue->setPlainText(shown.text);
    m_pValue->setPlaceholderText(shown.emptyNote);
    m_pSave->setEnabled(value.kind != RecoveredValue::Kind::Null);
}

// The suggested name is the column name plus .bin for a blob or .txt otherwise, so column "notes"
// gives "notes.txt". An empty path from the dialog means the user cancelled.
void CellViewer::OnSave()
{
    if (!m_bHasValue || m_value.kind == RecoveredValue::Kind::Null)
        return;
    const bool blob = m_value.kind == RecoveredValue::Kind::Blob;
    const QString suggested = (m_strColumn.isEmpty() ? QStringLiteral("value") : m_strColumn) +
                              (blob ? QStringLiteral(".bin") : QStringLiteral(".txt"));
    QString filter;
    const QString path = m_dialogs.ChooseSaveFile(QStringLiteral("Save value to file"), suggested,
                                                  {blob ? QStringLiteral("Binary file (*.bin)") : QStringLiteral("Text file (*.txt)"),
                                                   QStringLiteral("All files (*)")},
                                                  filter);
    if (path.isEmpty())
        return;
    const std::string bytes = BytesOf(m_value);
    // QSaveFile replaces the target only on commit, so a failed write leaves an existing file as
    // it was. The && chain stops at the first step that fails, and its errorString is what the
    // message reports.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
                         file.commit();
    const std::u16string text = written ? u"The value was saved to " + path.toStdU16String()
                                        : u"The value could not be saved: " + file.errorString().toStdU16String();
    m_dialogs.ShowMessage({text, kAppTitle, MsgButtons::Ok, MsgIcon::Information});
}

} // namespace varnel::app
