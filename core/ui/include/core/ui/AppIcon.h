// The program's pictures: the application icon (one SVG, also installed for the desktop
// entry), the banner and splash drawn from it, and the desktop icon theme that the menus
// and toolbars take their pictures from.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace core::ui {

// The resource path of the application icon's SVG (":/flockpost/flockpost.svg").
QString ApplicationIconPath();

// The application icon, rendered from the SVG at the usual sizes (16 to 256 pixels).
QIcon ApplicationIcon();

// The application icon as one picture of `size` x `size` device pixels.
QPixmap ApplicationPicture(int size);

// The banner: the icon beside the program's name on a band in the icon's colours,
// `size` in logical pixels at `devicePixelRatio`.
QPixmap BannerPicture(QSize size, qreal devicePixelRatio = 1.0);

// The splash picture: the banner's design with the version and a loading line.
QPixmap SplashPicture(const QString& version);

// Makes the freedesktop icon theme the source of the menu and toolbar pictures: the
// desktop's own theme when it has one, with `fallbackTheme` (installed with the program's
// dependencies) wherever that theme lacks a name.
void UseDesktopIconTheme(const QString& fallbackTheme = QStringLiteral("breeze"));

// A themed icon by its freedesktop name; a null icon when no theme has it.
QIcon ThemeIcon(const QString& name);

}  // namespace core::ui
