#pragma once
// The About dialog: the application title in bold, links to the company site and the support and sales
// addresses, the version, and an OK button. Enter and Escape do nothing; the dialog can be dragged by
// any point of its surface.
#include <QDialog>
#include <QPoint>

namespace varnel {
class IShell;
}

namespace varnel::app {

class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(IShell& shell, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_dragOffset;
};

} // namespace varnel::app
