/*
 * Lists the three selectable looks and applies one to the whole application. Any stored id first
 * goes through NormalizeLookId. The three known ids map to themselves, other ids from
 * kOldestLookId to kNewestLookId map to Light, and anything else maps to kDefaultLookId. On its
 * first call, ApplyLook records the name of the style the application started with, so that
 * Platform can bring that style back after Fusion has replaced it.
 */
#include "app/AppStyles.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace varnel::app {

namespace {

constexpr int kLookPlatform = 210;
constexpr int kLookLight = 215;
constexpr int kLookDark = 216;
constexpr int kOldestLookId = 210;
constexpr int kNewestLookId = 218;

// Function-local static: empty until the first ApplyLook call captures the starting style's name,
// and kept for the rest of the run.
QString& PlatformStyleName()
{
    static QString name;
    return name;
}

QPalette DarkPalette()
{
    QPalette p;
    // Fusion outlines check boxes in a darker shade of the window colour: the lists' base colour is kept
    // lighter than that outline, or unticked boxes would vanish.
    const QColor window(45, 47, 51), base(60, 62, 67), text(222, 222, 222), disabled(120, 120, 120);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(110, 170, 240));
    p.setColor(QPalette::Highlight, QColor(52, 110, 190));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    return p;
}

} // namespace

const std::vector<AppStyle>& AppStyles()
{
    // Built once on first call; listed Light, Dark, Platform, which is not the order of their ids.
    static const std::vector<AppStyle> styles = {
        {kLookLight, QStringLiteral("Light")},
        {kLookDark, QStringLiteral("Dark")},
        {kLookPlatform, QStringLiteral("Platform")},
    };
    return styles;
}

int NormalizeLookId(int storedId)
{
    if (storedId == kLookPlatform || storedId == kLookDark || storedId == kLookLight)
        return storedId;
    // Examples: 216 stays 216 (Dark), 212 becomes 215 (Light), 300 becomes kDefaultLookId.
    if (storedId >= kOldestLookId && storedId <= kNewestLookId)
        return kLookLight;
    return kDefaultLookId;
}

void ApplyLook(int id)
{
    // This must run before any setStyle below, or the recorded name would be Fusion's rather than
    // the platform's.
    if (PlatformStyleName().isEmpty() && qApp->style())
        PlatformStyleName() = qApp->style()->name();
    switch (NormalizeLookId(id))
    {
    case kLookPlatform:
        QApplication::setStyle(QStyleFactory::create(PlatformStyleName()));
        // The palette is always set explicitly, so colours left by an earlier Dark choice do not
        // carry over to the new style.
        QApplication::setPalette(QApplication::style()->standardPalette());
        break;
    case kLookDark:
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette());
        break;
    // Light, and any other id NormalizeLookId returns, gets Fusion with that style's standard
    // palette.
    default:
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
        break;
    }
}

} // namespace varnel::app
