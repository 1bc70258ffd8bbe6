#pragma once
// Carries the change notifications of a core model (called on whatever thread changed it, often a worker
// decoding millions of rows) onto the GUI thread as at most one refresh per interval: the notifying
// thread only sets a flag and, the first time, queues one call that starts a timer.
#include "ui/Observable.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

namespace varnel::app {

class CoalescedRefresh : public QObject
{
    Q_OBJECT
public:
    // onNotify (optional) runs on the notifying thread at each notification and must be cheap;
    // refresh runs on the GUI thread.
    CoalescedRefresh(Observable& model, int intervalMs, std::function<void()> refresh,
                     std::function<void()> onNotify = {}, QObject* parent = nullptr);
    ~CoalescedRefresh() override;

    // Runs a pending refresh now (GUI thread).
    void Flush();
    // Asks for a refresh without a model change (GUI thread), e.g. to go on with work left over.
    void Schedule(int delayMs);

private:
    void Notified();
    void Run();

    Observable& m_model;
    int m_nObserverId = 0;
    std::function<void()> m_refresh;
    std::function<void()> m_onNotify;
    std::atomic<bool> m_bPending{false};
    int m_nIntervalMs = 0;
    QTimer m_timer;
};

} // namespace varnel::app
