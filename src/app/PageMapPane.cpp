/*
 * Puts a rich-text legend above a PageMapView and keeps both on the same map. ShowMap builds the
 * legend from the model's counts and hands the shared model to the view. A null map and Clear both
 * empty the view and leave one explanatory line in the legend.
 */
#include "app/PageMapPane.h"

#include "app/PageMapView.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace varnel::app {

namespace {

QString Swatch(const QColor& color)
{
    // Three non-breaking spaces on the kind's colour make a small colour sample.
    return QStringLiteral("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;</span>").arg(color.name());
}

QString LegendOf(const PageMapModel& map)
{
    // Default locale, so counts get the user's digit grouping.
    const QLocale locale;
    QStringList entries;
    for (std::size_t k = 0; k < kPageKindCount; ++k)
    {
        const auto kind = static_cast<PageKind>(k);
        // Kinds with no pages are left out of the legend.
        if (map.Count(kind) == 0)
            continue;
        // nowrap keeps the swatch, name and count together when the label wraps.
        entries << QStringLiteral("<span style=\"white-space:nowrap\">%1&nbsp;%2&nbsp;%3</span>")
                       .arg(Swatch(PageMapView::ColorOf(kind)),
                            QString::fromStdU16String(StyleOf(kind).name).toHtmlEscaped(),
                            locale.toString(static_cast<qulonglong>(map.Count(kind))));
    }
    QString text = QStringLiteral("<b>%1 pages</b> &nbsp; ")
                       .arg(locale.toString(static_cast<qulonglong>(map.PageCount())));
    text += entries.join(QStringLiteral(" &nbsp; "));
    // Shown only when the header counts more pages than the file holds.
    if (map.MissingPages() > 0)
        text += QStringLiteral("<br>%1 more pages counted by the header are missing from the file")
                    .arg(locale.toString(static_cast<qulonglong>(map.MissingPages())));
    return text + QStringLiteral("<br>Hover a page to name it; click it to see its bytes.");
}

} // namespace

PageMapPane::PageMapPane(QWidget* parent) : QWidget(parent)
{
    m_pLegend = new QLabel(this);
    m_pLegend->setObjectName(QStringLiteral("pageMapLegend"));
    m_pLegend->setTextFormat(Qt::RichText);
    m_pLegend->setWordWrap(true);
    m_pView = new PageMapView(this);
    m_pView->setObjectName(QStringLiteral("pageMap"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_pLegend);
    layout->addWidget(m_pView, 1);
    // Starts in the no-file state.
    Clear();
}

void PageMapPane::ShowMap(std::shared_ptr<const PageMapModel> map)
{
    if (!map)
    {
        m_pView->SetMap(nullptr);
        m_pLegend->setText(QStringLiteral(
            "No page map: it is drawn after the scan of a SQLite 3 file (SQLite 2.1 files have none)."));
        return;
    }
    m_pLegend->setText(LegendOf(*map));
    m_pView->SetMap(std::move(map));
}

void PageMapPane::Clear()
{
    m_pView->SetMap(nullptr);
    m_pLegend->setText(QStringLiteral("Open a SQLite 3 file to see a map of its pages."));
}

} // namespace varnel::app
