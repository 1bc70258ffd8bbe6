/*
 * Opens a window that shows the manual. An HTML manual on disk is loaded by URL, and any other
 * path is read as Markdown. An empty or unreadable path falls back to the Markdown built into the
 * resources.
 */
#include "app/HelpWindow.h"

#include "app/AppInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace varnel::app {

namespace {
const QString kBuiltInManual = QStringLiteral(":/docs/manual.md");
constexpr int kWidth = 820;
constexpr int kHeight = 700;

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

HelpWindow::HelpWindow(const QString& manualPath, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(kProductName + QStringLiteral(" - Manual"));
    m_pBrowser = new QTextBrowser(this);
    m_pBrowser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pBrowser);
    resize(kWidth, kHeight);

    const QFileInfo manual(manualPath);
    // setSource with a file URL lets relative links and images in the HTML resolve against the
    // manual's folder.
    if (!manualPath.isEmpty() && manual.suffix().compare(QStringLiteral("html"), Qt::CaseInsensitive) == 0)
        m_pBrowser->setSource(QUrl::fromLocalFile(manual.absoluteFilePath()), QTextDocument::HtmlResource);
    else
    {
        QString text = manualPath.isEmpty() ? QString() : ReadText(manualPath);
        // An empty read counts as a failure, so an empty manual file also gets the built-in copy.
        // Search paths are set only for a manual read from disk.
        if (text.isEmpty())
            text = ReadText(kBuiltInManual);
        else
            m_pBrowser->setSearchPaths({manual.absolutePath()}); // pictures beside the manual
        m_pBrowser->setMarkdown(text);
    }
}

} // namespace varnel::app
