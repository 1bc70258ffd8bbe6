/*
 * Shows one page in a non-modal dialog: a bold title, a plain-text summary, a rich-text legend of
 * the parts that occur, and a read-only hex dump. ShowPage builds the dump line by line, 16 bytes
 * per line, and inserts each run of same-coloured bytes as one text run with that colour as
 * background, first as hex digits and then as characters. ColorAt finds a byte's colour through
 * RangeAt over layout.ranges, and LegendOf names only the parts those ranges contain. ShowMessage
 * reuses the same widgets: it puts a message in the summary and empties the legend and the dump.
 */
#include "app/PageViewer.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <array>

namespace varnel::app {

namespace {

// Each line is a hex offset, two blanks, 16 groups of "xx ", padding, then 16 characters.
constexpr int kBytesPerLine = 16;
constexpr int kWidth = 760;
constexpr int kHeight = 560;

QColor ColorOf(PagePart part) { return QColor::fromRgb(StyleOf(part).rgb); }

// Neighbouring cells touch: every second one a shade darker, so each shows where it ends.
QColor ColorAt(const PageLayout& layout, std::size_t offset)
{
    // A byte that no range covers takes the Content colour.
    const PageRange* range = RangeAt(layout.ranges, static_cast<std::uint32_t>(offset));
    if (!range)
        return ColorOf(PagePart::Content);
    const QColor color = ColorOf(range->part);
    // Only odd-numbered cells are darkened (factor 112), so cells 0, 2, 4 keep the part's colour
    // and cells 1, 3, 5 are a shade darker.
    return range->part == PagePart::Cell && range->cell % 2 == 1 ? color.darker(112) : color;
}

QString LegendOf(const PageLayout& layout)
{
    // Indexed by the part's enum value, so each part appears once, however many ranges it has, and
    // the legend follows enum order.
    std::array<bool, kPagePartCount> seen{};
    for (const PageRange& range : layout.ranges)
        seen[static_cast<std::size_t>(range.part)] = true;
    QStringList entries;
    for (std::size_t p = 0; p < kPagePartCount; ++p)
        if (seen[p])
        {
            const auto part = static_cast<PagePart>(p);
            // The label is rich text, so the part's name is HTML-escaped before it goes into the
            // span.
            entries << QStringLiteral("<span style=\"background-color:%1\">&nbsp;%2&nbsp;</span>")
                           .arg(ColorOf(part).name(),
                                QString::fromStdU16String(StyleOf(part).name).toHtmlEscaped());
        }
    return entries.join(QLatin1Char(' '));
}

QChar Printable(std::uint8_t byte)
{
    // Only printable ASCII (0x20 to 0x7E) is shown as itself; every other byte, including 0x7F and
    // above, shows as '.'.
    return byte >= 0x20 && byte < 0x7F ? QChar(byte) : QChar(u'.');
}

} // namespace

PageViewer::PageViewer(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("pageViewer"));
    setModal(false);
    m_pTitle = new QLabel(this);
    m_pTitle->setTextFormat(Qt::PlainText);
    QFont bold = m_pTitle->font();
    bold.setBold(true);
    m_pTitle->setFont(bold);
    m_pSummary = new QLabel(this);
    m_pSummary->setTextFormat(Qt::PlainText);
    m_pSummary->setWordWrap(true);
    m_pLegend = new QLabel(this);
    m_pLegend->setTextFormat(Qt::RichText);
    m_pLegend->setWordWrap(true);
    m_pHex = new QPlainTextEdit(this);
    m_pHex->setObjectName(QStringLiteral("pageHex"));
    m_pHex->setReadOnly(true);
    m_pHex->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-width font keeps the hex columns and the character columns aligned from line to
    // line.
    m_pHex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTitle);
    layout->addWidget(m_pSummary);
    layout->addWidget(m_pLegend);
    // A stretch factor of 1 gives the hex view all the height the labels leave.
    layout->addWidget(m_pHex, 1);
    resize(kWidth, kHeight);
}

void PageViewer::ShowPage(const QString& title, std::uint64_t fileOffset,
                          const std::vector<std::uint8_t>& bytes, const PageLayout& layout)
{
    setWindowTitle(title);
    m_pTitle->setText(title);
    // The offset appears in decimal and in hex: 4096 gives "4096 (0x1000)". The dump's own offsets
    // count from the page's start.
    m_pSummary->setText(
        QStringLiteral("%1\n%2 bytes at file offset %3 (0x%4); offsets below are within the page.")
            .arg(QString::fromStdU16String(layout.summary))
            .arg(bytes.size())
            .arg(fileOffset)
            .arg(fileOffset, 0, 16));
    m_pLegend->setText(LegendOf(layout));
    m_pHex->clear();
    QTextCursor cursor(m_pHex->document());
    // All insertions form one edit block, which is closed after the last line.
    cursor.beginEditBlock();
    QTextCharFormat plain;
    // One run of text per part within a line: the colours lie under the hex digits and the characters.
    for (std::size_t line = 0; line * kBytesPerLine < bytes.size(); ++line)
    {
        // The first line uses the document's existing empty block; each later line opens a new
        // block.
        if (line > 0)
            cursor.insertBlock();
        const std::size_t begin = line * kBytesPerLine;
        const std::size_t end = std::min(bytes.size(), begin + kBytesPerLine);
        cursor.insertText(QStringLiteral("%1  ").arg(begin, 4, 16, QLatin1Char('0')), plain);
        // Runs of bytes of one colour: first as hex digits, then as characters.
        for (const bool hex : {true, false})
        {
            std::size_t i = begin;
            while (i < end)
            {
                const QColor color = ColorAt(layout, i);
                QString run;
                // The run grows while the colour stays the same, so neighbouring ranges of one
                // colour merge into one run. An even and an odd cell always differ, because one of
                // them is darkened.
                for (; i < end && ColorAt(layout, i) == color; ++i)
                    run += hex ? QStringLiteral("%1 ").arg(unsigned{bytes[i]}, 2, 16, QLatin1Char('0'))
                               : QString(Printable(bytes[i]));
                QTextCharFormat format;
                format.setBackground(color);
                if (hex)
                    run.chop(1); // the blank after a run's last byte stays plain
                cursor.insertText(run, format);
                if (hex)
                    cursor.insertText(QStringLiteral(" "), plain);
            }
            // A short last line is padded so its characters line up: 10 bytes leave 6 missing
            // groups, 6*3+1 = 19 blanks. A full line gets a single blank, which makes two after
            // the last hex digit.
            if (hex)
                cursor.insertText(
                    QString(static_cast<qsizetype>(kBytesPerLine - (end - begin)) * 3 + 1, QLatin1Char(' ')),
                    plain);
        }
    }
    cursor.endEditBlock();
    // The view opens at the page's first line, not where the insertion ended.
    m_pHex->moveCursor(QTextCursor::Start);
}

void PageViewer::ShowMessage(const QString& title, const QString& message)
{
    // The title and window title are kept; the summary gets the message and the old dump and
    // legend are removed.
    setWindowTitle(title);
    m_pTitle->setText(title);
    m_pSummary->setText(message);
    m_pLegend->clear();
    m_pHex->clear();
}

} // namespace varnel::app
