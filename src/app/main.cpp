// varnel-recovery: the desktop application.
#include "app/AppInfo.h"
#include "app/MainWindow.h"
#include "app/QtDialogs.h"
#include "app/ScriptedRun.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>
#include <memory>

using namespace varnel::app;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(kOrganisationName);
    QCoreApplication::setApplicationName(kApplicationName);
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption logDir(QStringLiteral("log-dir"), QStringLiteral("Folder for the log file."),
                                    QStringLiteral("folder"));
    // Hidden options of the scripted run that takes the pictures of the window.
    QCommandLineOption open(QStringLiteral("open"), QStringLiteral("Scripted run: file to open."), QStringLiteral("file"));
    QCommandLineOption preview(QStringLiteral("preview"), QStringLiteral("Scripted run: table to preview."),
                               QStringLiteral("table"));
    QCommandLineOption screenshots(QStringLiteral("screenshot-dir"),
                                   QStringLiteral("Scripted run: folder for the pictures."), QStringLiteral("folder"));
    for (QCommandLineOption* hidden : {&open, &preview, &screenshots})
        hidden->setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({logDir, open, preview, screenshots});
    parser.process(application);

    const bool scripted = parser.isSet(open) && parser.isSet(screenshots);
    std::unique_ptr<QtDialogs> dialogs = scripted ? std::make_unique<AutoAnsweringDialogs>(parser.value(open))
                                                  : std::make_unique<QtDialogs>();
    SingleInstance instance;
    if (!instance.Acquire(*dialogs))
        return 0; // the running copy stays as it is

    QtSettingsStore settings;
    QtShell desktopShell;
    varnel::HeadlessShell noShell; // a scripted run opens no web page (closing the window would)
    varnel::IShell& shell = scripted ? static_cast<varnel::IShell&>(noShell) : desktopShell;
    DesktopSession session(*dialogs, settings, shell, parser.value(logDir).toStdString());
    // Geometry, panes and the last folder live beside the style; a scripted run keeps its fixed size.
    QSettings windowSettings;
    if (!scripted)
        session.windowSettings = &windowSettings;
    MainWindow window(session);
    if (scripted)
    {
        window.resize(1280, 800);
        window.show();
        StartScriptedRun(window, {parser.value(preview), parser.value(screenshots)});
    }
    else
        window.showMaximized();
    return application.exec();
}
