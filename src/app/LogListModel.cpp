/*
 * Exposes the log's lines to a list view. It copies them afresh through a CoalescedRefresh at most
 * every 80 ms rather than on each logged line.
 */
#include "app/LogListModel.h"

namespace varnel::app {

namespace {
constexpr int kLogRefreshMs = 80;
}

LogListModel::LogListModel(CLogList& log, QObject* parent)
    : QAbstractListModel(parent), m_log(log), m_refresh(log, kLogRefreshMs, [this] { Refresh(); })
{
    Refresh();
}

void LogListModel::Refresh()
{
    // Lines are only ever inserted: an unchanged count means nothing to take over.
    if (m_log.Count() == static_cast<std::size_t>(m_lines.size()) && !m_lines.isEmpty())
        return;
    QStringList lines;
    for (const std::u16string& line : m_log.Lines())
        lines << QString::fromStdU16String(line);
    // An equal list causes no reset; the first Refresh on an empty log is one such case.
    if (lines == m_lines)
        return;
    // Any change is published as a whole model reset, so views re-read every line rather than
    // receive row insertions.
    beginResetModel();
    m_lines = std::move(lines);
    endResetModel();
}

int LogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_lines.size())
        return {};
    return m_lines[index.row()];
}

} // namespace varnel::app
