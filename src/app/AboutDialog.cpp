/*
 * Builds the About dialog from the application constants: a bold heading with the title, a version
 * line, three link labels whose clicks go to the shell, a one-line description and an OK button.
 * The key handler lets only OK close the dialog. The two mouse handlers drag the dialog together:
 * a left press records the pointer's offset from the frame's corner, and each move with the left
 * button held puts that corner at the pointer less the offset.
 */
#include "app/AboutDialog.h"

#include "app/AppInfo.h"
#include "platform/Shell.h"
#include "process/CVarnelTolvaneProjApp.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnel::app {

namespace {

// The text is HTML-escaped but the target is not. The slot's context is parent, so the connection
// ends with parent, and shell must stay alive until then because the lambda holds it by reference.
QLabel* MakeLink(const QString& target, const QString& text, const QString& tooltip, IShell& shell, QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(target, text.toHtmlEscaped()), parent);
    label->setToolTip(tooltip);
    // With mouse link access but external links left unopened, QLabel only emits linkActivated
    // with the href, and the shell decides how to open it.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QObject::connect(label, &QLabel::linkActivated, parent,
                     [&shell](const QString& link) { shell.OpenUrl(link.toStdString()); });
    return label;
}

} // namespace

AboutDialog::AboutDialog(IShell& shell, QWidget* parent) : QDialog(parent)
{
    const QString title = QString::fromStdU16String(kAppTitle);
    setWindowTitle(title);
    auto* heading = new QLabel(title, this);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // Keeps OK from becoming the default button on focus; Enter does not close the dialog anyway,
    // because keyPressEvent swallows it.
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(QStringLiteral("Version %1 for Linux").arg(QStringLiteral(VARNEL_VERSION)), this));
    layout->addWidget(MakeLink(kCompanyUrl, kCompanyUrl, QStringLiteral("Company website"), shell, this));
    layout->addWidget(MakeLink(QStringLiteral("mailto:") + kSupportMail, kSupportMail,
                               QStringLiteral("Support email address"), shell, this));
    layout->addWidget(MakeLink(QStringLiteral("mailto:") + kSalesMail, kSalesMail,
                               QStringLiteral("Sales email address"), shell, this));
    layout->addWidget(new QLabel(QStringLiteral("Salvages tables, indexes, views and triggers of damaged SQLite "
                                                "databases."),
                                 this));
    layout->addWidget(ok, 0, Qt::AlignRight);
}

void AboutDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept(); // swallowed: only OK closes the dialog
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void AboutDialog::mousePressEvent(QMouseEvent* event)
{
    // Example: pointer at global (500,300) and frame corner at (400,250) give an offset of
    // (100,50); a later move to (520,310) puts the corner at (420,260).
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(event);
}

void AboutDialog::mouseMoveEvent(QMouseEvent* event)
{
    // buttons() holds the buttons currently down, so the drag continues only while left is held;
    // button() in the press handler is the one that was pressed.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

} // namespace varnel::app
