/*
 * Declares an integer settings interface and an in-memory store whose map is guarded by one mutex,
 * so GetInt and SetInt may be called from different threads.
 */
#pragma once
// A small persistent settings store (the desktop application keeps "ApplicationLook" in it).
#include <map>
#include <mutex>
#include <string>

namespace varnel {

class ISettingsStore
{
public:
    virtual ~ISettingsStore() = default;
    virtual int GetInt(const std::string& key, int fallback) const = 0;
    virtual void SetInt(const std::string& key, int value) = 0;
};

class MemorySettingsStore : public ISettingsStore
{
public:
    int GetInt(const std::string& key, int fallback) const override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(key);
        // A missing key returns fallback without storing it.
        return it == m_values.end() ? fallback : it->second;
    }
    void SetInt(const std::string& key, int value) override
    {
        std::lock_guard lock(m_mutex);
        m_values[key] = value;
    }

private:
    // Mutable so that the const GetInt can lock it.
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_values;
};

} // namespace varnel
