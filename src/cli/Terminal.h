#pragma once
// All that varnel-recover writes to stderr, and the questions it reads from stdin. One lock keeps the
// progress bar and the messages from mixing; the bar is drawn only on a terminal and at most about ten
// times a second.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace varnel::cli {

class Terminal
{
public:
    Terminal(bool quiet, bool stderrIsTerminal, bool stdinIsTerminal);

    // A line shown even with --quiet.
    void Error(const std::string& line);
    // A line left out with --quiet.
    void Note(const std::string& line);
    // Asks a Yes/No question on the terminal; true for an answer starting with y.
    bool AskYes(const std::string& question);

    // The state of the controller's progress bar (called on any thread, for every change).
    void Progress(std::uint64_t pos, std::uint64_t upper, bool visible);

    bool Quiet() const { return m_bQuiet; }
    bool CanAsk() const { return m_bStdinIsTerminal; }

private:
    void ClearBarLocked();
    void WriteLocked(const std::string& text);

    const bool m_bQuiet;
    const bool m_bShowBar;
    const bool m_bStdinIsTerminal;
    std::mutex m_mutex;
    bool m_bBarDrawn = false;
    bool m_bBarVisible = false;
    std::chrono::steady_clock::time_point m_visibleSince{};
    std::chrono::steady_clock::time_point m_lastDraw{};
};

} // namespace varnel::cli
