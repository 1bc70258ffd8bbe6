#pragma once
// Runs work on the user-interface thread. Headless there is no such thread: the work runs at once on
// the caller. The desktop application queues it onto the GUI thread.
#include <functional>

namespace varnel {

class IUiThread
{
public:
    virtual ~IUiThread() = default;
    // Queue fn for the UI thread and return without waiting.
    virtual void Post(std::function<void()> fn) = 0;
};

class DirectUiThread : public IUiThread
{
public:
    void Post(std::function<void()> fn) override { fn(); }
};

} // namespace varnel
