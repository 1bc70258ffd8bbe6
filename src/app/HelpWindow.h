#pragma once
// The manual inside the application, for a desktop where no browser opens it: a window with a text
// browser over the rendered manual next to the program, or the manual built into the program.
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace varnel::app {

class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    // manualPath: the manual found on disk (HTML or Markdown); empty: the built-in copy.
    explicit HelpWindow(const QString& manualPath, QWidget* parent = nullptr);
    QTextBrowser* Browser() const { return m_pBrowser; }

private:
    QTextBrowser* m_pBrowser = nullptr;
};

} // namespace varnel::app
