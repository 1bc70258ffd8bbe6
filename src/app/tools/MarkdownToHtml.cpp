// Build tool: renders a Markdown document (the user manual) as a standalone HTML page.
#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTextStream>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen"); // runs during the build, without a display
    QGuiApplication application(argc, argv);
    if (argc != 4)
    {
        QTextStream(stderr) << "usage: varnel-md2html INPUT.md OUTPUT.html TITLE" << Qt::endl;
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly))
    {
        QTextStream(stderr) << "cannot read " << input.fileName() << Qt::endl;
        return 1;
    }
    QTextDocument document;
    document.setMarkdown(QString::fromUtf8(input.readAll()));
    document.setMetaInformation(QTextDocument::DocumentTitle, QString::fromLocal8Bit(argv[3]));
    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        QTextStream(stderr) << "cannot write " << output.fileName() << Qt::endl;
        return 1;
    }
    output.write(document.toHtml().toUtf8());
    return 0;
}
