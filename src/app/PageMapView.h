#pragma once
// The page map: one small square per page of the file, row after row, coloured by the page's kind.
// Only the rows in sight are painted, so a file of millions of pages scrolls as fast as a small one;
// hovering names the page, a click asks for its bytes.
#include "ui/PageMapModel.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <array>
#include <cstdint>
#include <memory>

namespace varnel::app {

class PageMapView : public QAbstractScrollArea
{
    Q_OBJECT
  public:
    explicit PageMapView(QWidget* parent = nullptr);

    // Shows map (null: nothing); the selection is dropped.
    void SetMap(std::shared_ptr<const PageMapModel> map);
    const PageMapModel* Map() const { return m_pMap.get(); }
    // The page under a point of the viewport, 0 when none.
    std::uint64_t PageAt(const QPoint& point) const;
    // The square of page in viewport coordinates (scrolled into sight or not).
    QRect CellRect(std::uint64_t page) const;
    int Columns() const;
    void SetSelectedPage(std::uint64_t page);
    static QColor ColorOf(PageKind kind);

  signals:
    void PageClicked(std::uint64_t page);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void UpdateScrollRange();
    int Side() const; // of a page's square

    std::shared_ptr<const PageMapModel> m_pMap;
    std::array<QColor, kPageKindCount> m_vColors;
    std::uint64_t m_nSelected = 0;
    int m_nPitch = 9; // side of a page's square and the gap after it
};

} // namespace varnel::app
