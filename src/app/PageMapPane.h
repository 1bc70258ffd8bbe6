#pragma once
// The "Page Map" pane: the legend of page kinds with their counts above the map of the file's pages,
// or a line telling why there is no map (no file yet, a SQLite 2.1 file).
#include "ui/PageMapModel.h"

#include <QWidget>
#include <memory>

class QLabel;

namespace varnel::app {

class PageMapView;

class PageMapPane : public QWidget
{
    Q_OBJECT
  public:
    explicit PageMapPane(QWidget* parent = nullptr);

    // Shows map; null: the map is not available (the scan took no page census).
    void ShowMap(std::shared_ptr<const PageMapModel> map);
    // Before a scan: nothing to show yet.
    void Clear();
    PageMapView* View() const { return m_pView; }
    QLabel* Legend() const { return m_pLegend; }

  private:
    QLabel* m_pLegend = nullptr;
    PageMapView* m_pView = nullptr;
};

} // namespace varnel::app
