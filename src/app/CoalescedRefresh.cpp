/*
 * Turns model notifications into GUI-thread refreshes. Notified runs on the notifying thread, and
 * only the first notification since the last Run queues the call that starts the single-shot
 * timer. Run clears the pending flag and then calls refresh.
 */
#include "app/CoalescedRefresh.h"

namespace varnel::app {

CoalescedRefresh::CoalescedRefresh(Observable& model, int intervalMs, std::function<void()> refresh,
                                   std::function<void()> onNotify, QObject* parent)
    : QObject(parent), m_model(model), m_refresh(std::move(refresh)), m_onNotify(std::move(onNotify)),
      m_nIntervalMs(intervalMs)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CoalescedRefresh::Run);
    m_nObserverId = m_model.AddObserver([this] { Notified(); });
}

CoalescedRefresh::~CoalescedRefresh() { m_model.RemoveObserver(m_nObserverId); }

void CoalescedRefresh::Notified()
{
    if (m_onNotify)
        m_onNotify();
    // exchange returns the old flag, so later notifications before Run cost only one atomic
    // operation.
    if (m_bPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_timer.isActive())
                m_timer.start();
        },
        Qt::QueuedConnection);
}

void CoalescedRefresh::Schedule(int delayMs)
{
    m_bPending = true;
    if (!m_timer.isActive())
        m_timer.start(delayMs);
}

void CoalescedRefresh::Flush()
{
    if (!m_bPending)
        return;
    m_timer.stop();
    Run();
}

void CoalescedRefresh::Run()
{
    m_timer.setInterval(m_nIntervalMs); // Schedule may have started it with another delay
    // The flag is cleared before refresh so that a change made during refresh schedules another
    // run.
    m_bPending = false;
    m_refresh();
}

} // namespace varnel::app
