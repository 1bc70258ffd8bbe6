#pragma once
// Change notification for the models: observers are called on the thread that changed the model,
// after the model's lock is released. Front ends coalesce the calls onto their own thread.
#include <functional>
#include <mutex>
#include <vector>

namespace varnel {

class Observable
{
public:
    using Observer = std::function<void()>;
    // Returns an id for RemoveObserver.
    int AddObserver(Observer observer)
    {
        std::lock_guard lock(m_observerMutex);
        m_vObservers.push_back({++m_nNextId, std::move(observer)});
        return m_nNextId;
    }
    void RemoveObserver(int id)
    {
        std::lock_guard lock(m_observerMutex);
        std::erase_if(m_vObservers, [id](const auto& e) { return e.first == id; });
    }

protected:
    void Notify()
    {
        std::vector<std::pair<int, Observer>> copy;
        {
            std::lock_guard lock(m_observerMutex);
            copy = m_vObservers;
        }
        for (auto& [id, fn] : copy)
            fn();
    }

private:
    std::mutex m_observerMutex;
    std::vector<std::pair<int, Observer>> m_vObservers;
    int m_nNextId = 0;
};

} // namespace varnel
