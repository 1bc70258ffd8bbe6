/*
 * Draws each page of a PageMapModel as a coloured square in a grid that fills the pane's width and
 * scrolls vertically. UpdateScrollRange picks the square pitch and the scroll range from the page
 * count and viewport size. CellRect and PageAt convert between 1-based page numbers and viewport
 * points using that pitch and the scroll offset. paintEvent draws only the visible rows, tooltips
 * describe the page under the mouse, and a left click on a square frames it and emits PageClicked.
 */
#include "app/PageMapView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace varnel::app {

namespace {
// A page's square with the gap after it: small files get larger squares, up to the whole pane.
constexpr int kMinPitch = 9;
constexpr int kMaxPitch = 25;
// Pixels between squares; a square's side is the pitch minus this.
constexpr int kGap = 1;
// Border in pixels around the grid.
constexpr int kMargin = 2;
} // namespace

PageMapView::PageMapView(QWidget* parent) : QAbstractScrollArea(parent)
{
    for (std::size_t k = 0; k < kPageKindCount; ++k)
        m_vColors[k] = ColorOf(static_cast<PageKind>(k));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
}

QColor PageMapView::ColorOf(PageKind kind)
{
    return QColor::fromRgb(StyleOf(kind).rgb);
}

void PageMapView::SetMap(std::shared_ptr<const PageMapModel> map)
{
    m_pMap = std::move(map);
    // The selection is reset because page numbers belong to the previous map.
    m_nSelected = 0;
    verticalScrollBar()->setValue(0);
    UpdateScrollRange();
    viewport()->update();
}

int PageMapView::Side() const
{
    return m_nPitch - kGap;
}

int PageMapView::Columns() const
{
    // At least one column, even when the viewport is narrower than one pitch.
    return std::max(1, (viewport()->width() - 2 * kMargin) / m_nPitch);
}

void PageMapView::UpdateScrollRange()
{
    const std::uint64_t pages = m_pMap ? m_pMap->PageCount() : 0;
    const double area =
        static_cast<double>(viewport()->width() - 2 * kMargin) * (viewport()->height() - 2 * kMargin);
    const double fitting = pages > 0 && area > 0 ? std::sqrt(area / static_cast<double>(pages)) : kMinPitch;
    // Example: a 400 × 300 inner area with 100 pages gives sqrt(1200) ≈ 34, clamped to 25; then
    // 400 / 25 = 16 columns need 7 rows of 25 = 175 px, which fits 300, so the loop keeps 25.
    m_nPitch = std::clamp(static_cast<int>(fitting), kMinPitch, kMaxPitch);
    // The squares must fit the rows they need: a column fewer than the area suggests can take a row more.
    while (m_nPitch > kMinPitch &&
           (pages + Columns() - 1) / static_cast<std::uint64_t>(Columns()) *
                   static_cast<std::uint64_t>(m_nPitch) >
               static_cast<std::uint64_t>(std::max(0, viewport()->height() - 2 * kMargin)))
        --m_nPitch;
    verticalScrollBar()->setSingleStep(m_nPitch);
    const std::uint64_t rows = (pages + Columns() - 1) / static_cast<std::uint64_t>(Columns());
    const std::uint64_t height = rows * m_nPitch + 2 * kMargin;
    const auto visible = static_cast<std::uint64_t>(viewport()->height());
    const std::uint64_t range = height > visible ? height - visible : 0;
    // Capped to the int range the scroll bar takes.
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::uint64_t>(range, INT32_MAX)));
    // A page step one row short of the viewport keeps a row in view after paging.
    verticalScrollBar()->setPageStep(std::max(m_nPitch, viewport()->height() - m_nPitch));
}

QRect PageMapView::CellRect(std::uint64_t page) const
{
    // Page 0 and pages past the end have no cell.
    if (!m_pMap || page < 1 || page > m_pMap->PageCount())
        return {};
    const auto columns = static_cast<std::uint64_t>(Columns());
    const std::uint64_t row = (page - 1) / columns;
    const std::uint64_t column = (page - 1) % columns;
    const std::int64_t y = static_cast<std::int64_t>(row * m_nPitch) + kMargin - verticalScrollBar()->value();
    return QRect(kMargin + static_cast<int>(column) * m_nPitch,
                 static_cast<int>(std::clamp<std::int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)), Side(), Side());
}

std::uint64_t PageMapView::PageAt(const QPoint& point) const
{
    if (!m_pMap || point.x() < kMargin)
        return 0;
    const int column = (point.x() - kMargin) / m_nPitch;
    const std::int64_t y = static_cast<std::int64_t>(point.y()) + verticalScrollBar()->value() - kMargin;
    // Points in the gap after a square, beyond the last column, or above the grid give 0, meaning
    // no page.
    if (column >= Columns() || y < 0 || (point.x() - kMargin) % m_nPitch >= Side() || y % m_nPitch >= Side())
        return 0;
    const std::uint64_t page =
        static_cast<std::uint64_t>(y / m_nPitch) * static_cast<std::uint64_t>(Columns()) +
        static_cast<std::uint64_t>(column) + 1;
    // Points on cells after the last page also give 0.
    return page <= m_pMap->PageCount() ? page : 0;
}

void PageMapView::SetSelectedPage(std::uint64_t page)
{
    m_nSelected = page;
    viewport()->update();
}

void PageMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    if (!m_pMap || m_pMap->Empty())
        return;
    const auto columns = static_cast<std::uint64_t>(Columns());
    const std::int64_t top = verticalScrollBar()->value() - kMargin;
    // Rows from the first to the last partly visible one; e.g. pitch 10 and scroll 25 give top 23,
    // so firstRow 2.
    const std::uint64_t firstRow = top > 0 ? static_cast<std::uint64_t>(top) / m_nPitch : 0;
    const std::uint64_t lastRow =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, top + viewport()->height())) / m_nPitch;
    const PageMapModel& map = *m_pMap;
    for (std::uint64_t row = firstRow; row <= lastRow; ++row)
    {
        const int y = static_cast<int>(static_cast<std::int64_t>(row * m_nPitch) - top);
        for (std::uint64_t column = 0; column < columns; ++column)
        {
            const std::uint64_t page = row * columns + column + 1;
            // The last row may be only partly filled.
            if (page > map.PageCount())
                break;
            painter.fillRect(kMargin + static_cast<int>(column) * m_nPitch, y, Side(), Side(),
                             m_vColors[static_cast<std::size_t>(map.Kind(page))]);
        }
    }
    if (m_nSelected != 0)
    {
        painter.setPen(QPen(palette().text().color(), 2));
        // A 2-pixel frame one pixel outside the square.
        painter.drawRect(CellRect(m_nSelected).adjusted(-1, -1, 1, 1));
    }
}

void PageMapView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Pitch and range depend on the viewport size.
    UpdateScrollRange();
}

bool PageMapView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
    {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::uint64_t page = PageAt(help->pos());
        if (page != 0)
            QToolTip::showText(help->globalPos(), QString::fromStdU16String(m_pMap->Describe(page)),
                               viewport(), CellRect(page));
        else
            QToolTip::hideText();
        // Tooltip events are consumed either way, so the base class shows no other tip.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void PageMapView::mousePressEvent(QMouseEvent* event)
{
    const std::uint64_t page = event->button() == Qt::LeftButton ? PageAt(event->position().toPoint()) : 0;
    // Other buttons and clicks off a square go to the base class.
    if (page == 0)
        return QAbstractScrollArea::mousePressEvent(event);
    SetSelectedPage(page);
    emit PageClicked(page);
}

} // namespace varnel::app
