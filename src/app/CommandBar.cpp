/*
 * Builds a bar with a top row (the bold category tab, a stretch and the style chooser) over a
 * framed area whose horizontal layout holds the panels. Both AddPanel forms build a framed panel
 * and pass it to AddFramedPanel. AddFramedPanel stacks the content over a centred caption and
 * inserts the panel before the trailing stretch, so panels pack to the left in the order they were
 * added.
 */
#include "app/CommandBar.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace varnel::app {

namespace {
constexpr int kLargeIcon = 32;
constexpr int kButtonWidth = 72;
} // namespace

CommandBar::CommandBar(const QString& category, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("commandBar"));
    auto* tab = new QLabel(category, this);
    tab->setObjectName(QStringLiteral("categoryTab"));
    tab->setContentsMargins(10, 3, 10, 3);
    tab->setFrameShape(QFrame::StyledPanel);
    tab->setAutoFillBackground(true);
    // Fills the tab with the palette's base colour so it stands out from the bar like a selected
    // tab.
    tab->setBackgroundRole(QPalette::Base);
    QFont bold = tab->font();
    bold.setBold(true);
    tab->setFont(bold);

    m_pStyleChooser = new QComboBox(this);
    m_pStyleChooser->setObjectName(QStringLiteral("styleChooser"));
    m_pStyleChooser->setToolTip(QStringLiteral("Visual style"));
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(4, 2, 4, 0);
    tabRow->addWidget(tab);
    tabRow->addStretch();
    tabRow->addWidget(new QLabel(QStringLiteral("Style:"), this));
    tabRow->addWidget(m_pStyleChooser);

    auto* panelArea = new QFrame(this);
    panelArea->setFrameShape(QFrame::StyledPanel);
    m_pPanels = new QHBoxLayout(panelArea);
    m_pPanels->setContentsMargins(4, 2, 4, 2);
    m_pPanels->setSpacing(6);
    // This stretch always stays the last item in the layout, and AddFramedPanel relies on that.
    m_pPanels->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(tabRow);
    layout->addWidget(panelArea);
}

void CommandBar::AddPanel(const QString& title, const QList<QAction*>& actions)
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (QAction* action : actions)
    {
        auto* button = new QToolButton(panel);
        // setDefaultAction makes the button take the action's text, icon and enabled state, so
        // disabling an action also disables its button.
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(kLargeIcon, kLargeIcon));
        button->setAutoRaise(true);
        button->setMinimumWidth(kButtonWidth);
        buttons->addWidget(button);
    }
    AddFramedPanel(title, panel, buttons);
}

void CommandBar::AddPanel(const QString& title, QWidget* content)
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFrameShape(QFrame::StyledPanel);
    // The caller's widget is reparented into the panel, and the panel then owns it.
    content->setParent(panel);
    auto* centred = new QHBoxLayout;
    centred->addWidget(content, 0, Qt::AlignCenter);
    AddFramedPanel(title, panel, centred);
}

void CommandBar::AddFramedPanel(const QString& title, QFrame* panel, QLayout* content)
{
    auto* caption = new QLabel(title, panel);
    caption->setAlignment(Qt::AlignCenter);
    caption->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    layout->addLayout(content, 1);
    layout->addWidget(caption);
    // With only the stretch present, count() is 1 and the first panel goes to index 0. The second
    // panel goes to index 1, still ahead of the stretch.
    m_pPanels->insertWidget(m_pPanels->count() - 1, panel); // before the closing stretch
}

} // namespace varnel::app
