/*
 * Writes messages, questions and a progress bar to stderr under one mutex. Error and AskYes first
 * erase a bar that is on the line, so their text starts at column 0; Note is Error except when
 * quiet. Progress may be called from any thread and draws only when the bar is enabled, once the
 * bar has been visible for 300 ms, and at most every 100 ms.
 */
#include "cli/Terminal.h"

#include <cstdio>
#include <iostream>

namespace varnel::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100); // about ten frames a second
constexpr auto kQuietStart = std::chrono::milliseconds(300);     // short work shows no bar at all
constexpr int kBarWidth = 30;
// A carriage return followed by the ANSI erase-to-end-of-line sequence, which blanks the bar's
// line.
constexpr char kClearLine[] = "\r\033[K";

} // namespace

Terminal::Terminal(bool quiet, bool stderrIsTerminal, bool stdinIsTerminal)
    : m_bQuiet(quiet), m_bShowBar(stderrIsTerminal && !quiet), m_bStdinIsTerminal(stdinIsTerminal)
{
}

void Terminal::WriteLocked(const std::string& text)
{
    // stderr is flushed after every write so a bar line without a newline appears at once.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The caller must hold m_mutex; nothing is written unless a bar is on the line.
void Terminal::ClearBarLocked()
{
    if (!m_bBarDrawn)
        return;
    WriteLocked(kClearLine);
    m_bBarDrawn = false;
}

void Terminal::Error(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    ClearBarLocked();
    WriteLocked(line + "\n");
}

void Terminal::Note(const std::string& line)
{
    if (m_bQuiet)
        return;
    Error(line);
}

bool Terminal::AskYes(const std::string& question)
{
    std::string answer;
    {
        std::lock_guard lock(m_mutex);
        ClearBarLocked();
        WriteLocked(question + " [y/N] ");
        // Read while holding the lock so no redraw lands on the question line; end of input or a
        // read error counts as No.
        if (!std::getline(std::cin, answer))
            answer.clear();
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void Terminal::Progress(std::uint64_t pos, std::uint64_t upper, bool visible)
{
    if (!m_bShowBar)
        return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    if (!visible)
    {
        m_bBarVisible = false;
        ClearBarLocked();
        return;
    }
    // The first visible report only starts the quiet period and draws nothing.
    if (!m_bBarVisible)
    {
        m_bBarVisible = true;
        m_visibleSince = now;
        return;
    }
    // upper 0 is skipped because the fraction below divides by it.
    if (now - m_visibleSince < kQuietStart || now - m_lastDraw < kRedrawInterval || upper == 0)
        return;
    m_lastDraw = now;
    // Example: pos 1, upper 3 gives done 0.333, 10 '#' out of 30 and 33%; pos 150, upper 100 is
    // clamped to 100/100 and 100%.
    const std::uint64_t shown = pos > upper ? upper : pos;
    const double done = static_cast<double>(shown) / static_cast<double>(upper);
    const int filled = static_cast<int>(done * kBarWidth);
    const int percent = static_cast<int>(done * 100);
    char line[128];
    std::snprintf(line, sizeof line, "%s[%s%s] %3d%%  %llu/%llu", kClearLine, std::string(filled, '#').c_str(),
                  std::string(kBarWidth - filled, '-').c_str(), percent, static_cast<unsigned long long>(shown),
                  static_cast<unsigned long long>(upper));
    WriteLocked(line);
    m_bBarDrawn = true;
}

} // namespace varnel::cli
