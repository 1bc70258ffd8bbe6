#pragma once
// Qt list model over the log list (CLogList); lines of a new process are inserted from the top, so the
// model takes the whole (small) list over at each coalesced refresh.
#include "app/CoalescedRefresh.h"
#include "ui/StatusModels.h"

#include <QAbstractListModel>
#include <QStringList>

namespace varnel::app {

class LogListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit LogListModel(CLogList& log, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void Refresh();

private:
    CLogList& m_log;
    QStringList m_lines;
    CoalescedRefresh m_refresh;
};

} // namespace varnel::app
