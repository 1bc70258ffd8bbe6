#pragma once
// A ribbon-like command bar: one category tab ("SQLite Database Recovery") over panels of large
// buttons with their text under the icon and the panel's title below them, plus the style chooser.
#include <QWidget>

class QAction;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLayout;

namespace varnel::app {

class CommandBar : public QWidget
{
    Q_OBJECT
public:
    explicit CommandBar(const QString& category, QWidget* parent = nullptr);
    // Adds a panel whose buttons show the actions; returns nothing, panels keep their order.
    void AddPanel(const QString& title, const QList<QAction*>& actions);
    // Adds a panel that holds one widget (an option) over its title.
    void AddPanel(const QString& title, QWidget* content);
    // The chooser of visual styles at the bar's right end.
    QComboBox* StyleChooser() const { return m_pStyleChooser; }

private:
    // A framed panel with the content above its title, before the bar's closing stretch.
    void AddFramedPanel(const QString& title, QFrame* panel, QLayout* content);

    QHBoxLayout* m_pPanels = nullptr;
    QComboBox* m_pStyleChooser = nullptr;
};

} // namespace varnel::app
