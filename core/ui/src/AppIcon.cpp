/*
 * Draws the program's pictures from one SVG compiled into the library as a Qt resource, and sets
 * up the icon theme that menus and toolbars use. ApplicationIconPath registers the resource on its
 * first call, and the shared SVG renderer is built from that path, so any picture function
 * registers the resource before the SVG is loaded. The banner and the splash paint a blue gradient
 * band first, then draw the rendered icon and white text on it. UseDesktopIconTheme widens the
 * theme search paths and sets a fallback, and ThemeIcon then looks names up in the theme that
 * results.
 */
#include "core/ui/AppIcon.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

// The icon is compiled into this static library; its resources need registering.
static void InitIconResource() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it lives in this file-scope function.
    Q_INIT_RESOURCE(icons);
}

namespace core::ui {

namespace {
const QColor kBandTop(0x3f, 0x6f, 0xb2);
const QColor kBandBottom(0x1f, 0x3b, 0x66);

// Built once, on first use, and shared by every drawing function; building it calls
// ApplicationIconPath, which registers the resource before the SVG is read.
QSvgRenderer& Renderer() {
    static QSvgRenderer renderer(ApplicationIconPath());
    return renderer;
}

// The band behind the banner and the splash, in the icon's own blues.
void PaintBand(QPainter& p, const QRectF& area) {
    QLinearGradient g(area.topLeft(), area.bottomLeft());
    g.setColorAt(0, kBandTop);
    g.setColorAt(1, kBandBottom);
    p.fillRect(area, g);
}
}  // namespace

QString ApplicationIconPath() {
    // The comma expression runs the registration exactly once, through the thread-safe
    // initialisation of a function-local static.
    static const bool registered = (InitIconResource(), true);
    (void)registered;
    return QStringLiteral(":/flockpost/flockpost.svg");
}

QPixmap ApplicationPicture(int size) {
    QPixmap pm(size, size);
    // A new pixmap's contents are undefined; filling it with transparent keeps everything outside
    // the SVG's shapes see-through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Renderer().render(&p, QRectF(0, 0, size, size));
    return pm;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(ApplicationPicture(size));
    return icon;
}

QPixmap BannerPicture(QSize size, qreal devicePixelRatio) {
    // The pixmap is sized in device pixels, and setting the ratio lets the painting below work in
    // logical pixels; for example, 400x60 at ratio 2 gives an 800x120 pixmap.
    QPixmap pm(size * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());
    PaintBand(p, area);
    // Everything scales with the height: the icon takes 84 percent, the font 36 percent (at least
    // 10 pixels) and the gap 20 percent, and icon, gap and text are centred as one block. For a
    // height of 50 that is an icon of 42, a font of 18 and a gap of 10.
    const qreal iconSide = size.height() * 0.84;
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(qMax(10, int(size.height() * 0.36)));
    const QString name = QStringLiteral("Corvane Flockpost");
    const qreal textWidth = QFontMetricsF(f).horizontalAdvance(name);
    const qreal gap = size.height() * 0.2;
    const qreal left = (size.width() - iconSide - gap - textWidth) / 2;
    Renderer().render(&p, QRectF(left, (size.height() - iconSide) / 2, iconSide, iconSide));
    p.setFont(f);
    p.setPen(Qt::white);
    // The text rectangle spans the full height, so AlignVCenter centres the name on the band.
    p.drawText(QRectF(left + iconSide + gap, 0, textWidth + 2, size.height()),
               Qt::AlignVCenter | Qt::AlignLeft, name);
    return pm;
}

QPixmap SplashPicture(const QString& version) {
    const QSize size(440, 240);
    // The band covers the whole fixed 440x240 pixmap, so no transparent fill is needed first.
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    PaintBand(p, QRectF(QPointF(0, 0), size));
    Renderer().render(&p, QRectF(28, 40, 120, 120));
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(26);
    p.setFont(f);
    p.drawText(QRectF(168, 50, 260, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Corvane"));
    p.drawText(QRectF(168, 88, 260, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Flockpost"));
    f.setBold(false);
    f.setPixelSize(14);
    p.setFont(f);
    p.drawText(QRectF(168, 132, 260, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Version ") + version);
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(0xdf, 0xe7, 0xf2));
    p.drawText(QRectF(0, 196, size.width(), 24), Qt::AlignCenter,
               QStringLiteral("Loading settings and groups ..."));
    return pm;
}

void UseDesktopIconTheme(const QString& fallbackTheme) {
    // Some platforms (offscreen, minimal) name no folders to look for themes in.
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList shared =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                  QStandardPaths::LocateDirectory);
    for (const QString& folder : shared)
        if (!paths.contains(folder)) paths.append(folder);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(fallbackTheme);
    // Without a desktop (a bare X server, the offscreen platform) there is no theme to
    // start from: the fallback then serves as the theme itself.
    const QString current = QIcon::themeName();
    // An empty name or "hicolor" counts as having no desktop theme, so the fallback becomes the
    // theme itself.
    if (current.isEmpty() || current == u"hicolor") QIcon::setThemeName(fallbackTheme);
}

QIcon ThemeIcon(const QString& name) {
    QIcon icon = QIcon::fromTheme(name);
    // Some themes provide a name only in its "-symbolic" form, so that form is tried second.
    if (icon.isNull()) icon = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    return icon;
}

}  // namespace core::ui
