/*
 * Three observable models that keep their state behind their own mutex. Each setter changes the
 * state under the lock and calls Notify only after the lock is released, so an observer that reads
 * back through a getter does not wait on a lock the setter still holds. Getters return their value
 * by copy, taken under the lock.
 */
#pragma once
// Models of the log list, the status-bar progress bar and the caption bar.
#include "ui/Observable.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace varnel {

class CLogList : public Observable
{
public:
    // Inserts text as row index (clamped to the end).
    void InsertLine(std::size_t index, const std::u16string& text)
    {
        {
            std::lock_guard lock(m_mutex);
            // An index past the end appends: index 7 on a three-line list inserts at 3, so a stale
            // index never throws.
            if (index > m_vLines.size())
                index = m_vLines.size();
            m_vLines.insert(m_vLines.begin() + static_cast<std::ptrdiff_t>(index), text);
        }
        Notify();
    }
    std::vector<std::u16string> Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_vLines;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_vLines.size();
    }

private:
    // Mutable so the const getters can lock it too.
    mutable std::mutex m_mutex;
    std::vector<std::u16string> m_vLines;
};

class CProgressBarState : public Observable
{
public:
    // Sets only the upper bound; SetPos does not clamp the position against it.
    void SetRange(std::uint64_t upper)
    {
        {
            std::lock_guard lock(m_mutex);
            m_nUpper = upper;
        }
        Notify();
    }
    // Each of these setters notifies on every call, even when the value does not change.
    void SetPos(std::uint64_t pos)
    {
        {
            std::lock_guard lock(m_mutex);
            m_nPos = pos;
        }
        Notify();
    }
    void Show(bool visible)
    {
        {
            std::lock_guard lock(m_mutex);
            m_bVisible = visible;
        }
        Notify();
    }
    std::uint64_t Upper() const
    {
        std::lock_guard lock(m_mutex);
        return m_nUpper;
    }
    std::uint64_t Pos() const
    {
        std::lock_guard lock(m_mutex);
        return m_nPos;
    }
    bool Visible() const
    {
        std::lock_guard lock(m_mutex);
        return m_bVisible;
    }

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_nUpper = 100; // the bar's own default range 0..100
    std::uint64_t m_nPos = 0;
    bool m_bVisible = false;
};

class CMyCaptionBar : public Observable
{
public:
    void SetText(const std::u16string& text)
    {
        {
            std::lock_guard lock(m_mutex);
            m_strText = text;
        }
        Notify();
    }
    std::u16string Text() const
    {
        std::lock_guard lock(m_mutex);
        return m_strText;
    }

private:
    mutable std::mutex m_mutex;
    // Shown until the first SetText replaces it.
    std::u16string m_strText = u"This is a caption bar where a message can be presented to the user.";
};

} // namespace varnel
