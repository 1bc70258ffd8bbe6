#pragma once
// A window with the bytes of one page in hexadecimal, its parts (page header, cell pointer array,
// cells, freeblocks, unallocated space, ...) laid under the bytes in their colours, with a legend and a
// line on the page's header fields.
#include "ui/PageParts.h"

#include <QDialog>
#include <cstdint>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace varnel::app {

class PageViewer : public QDialog
{
    Q_OBJECT
  public:
    explicit PageViewer(QWidget* parent = nullptr);

    // title: "Page 12: table leaf of customers"; fileOffset of the page's first byte.
    void ShowPage(const QString& title, std::uint64_t fileOffset, const std::vector<std::uint8_t>& bytes,
                  const PageLayout& layout);
    // A line instead of the bytes (the page cannot be read now).
    void ShowMessage(const QString& title, const QString& message);
    QPlainTextEdit* HexText() const { return m_pHex; }
    QLabel* Summary() const { return m_pSummary; }

  private:
    QLabel* m_pTitle = nullptr;
    QLabel* m_pSummary = nullptr;
    QLabel* m_pLegend = nullptr;
    QPlainTextEdit* m_pHex = nullptr;
};

} // namespace varnel::app
