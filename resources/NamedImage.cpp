/*
 * Turns a picture name into an image from the embedded resources, and a tray state into a themed
 * icon. Lookups that read the resources first make sure that these are registered, then try the
 * SVG before the PNG. Tray icons take another path: a shared name builder serves both the icon
 * theme lookup and the path of the bundled copy, so the two stay in step.
 */
#include "NamedImage.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// The resource initialiser lives in the global namespace.
static void initialiseEmbeddedResources()
{
    // The macro declares a function by its plain name, so inside a namespace it would refer to a
    // symbol that does not exist and fail to link.
    Q_INIT_RESOURCE(resources);
}

namespace ufw {

namespace {

const QString kIconName = QStringLiteral("org.unfogwinder.Unfogwinder");

QString svgPath(const QString& name)
{
    return QStringLiteral(":/images/%1.svg").arg(name);
}

QString pngPath(const QString& name)
{
    return QStringLiteral(":/images/%1.png").arg(name);
}

QImage renderSvg(const QString& path, double scale)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    const QSizeF natural = renderer.defaultSize();
    // Rounds up so that a fractional size still covers the whole picture: 16.5 points at scale 1.5
    // give 24.75, hence 25 pixels.
    const QSize pixels(
        static_cast<int>(std::ceil(natural.width() * scale)), static_cast<int>(std::ceil(natural.height() * scale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is changed again and returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    image.setDevicePixelRatio(scale);
    return image;
}

} // namespace

void ensureResourcesLoaded()
{
    // A static local is initialised once, even when several threads arrive together, so later
    // calls cost almost nothing.
    static const bool loaded = [] {
        initialiseEmbeddedResources();
        return true;
    }();
    (void)loaded;
}

bool hasNamedImage(const QString& name)
{
    ensureResourcesLoaded();
    return !name.isEmpty() && (QFile::exists(svgPath(name)) || QFile::exists(pngPath(name)));
}

QImage namedImage(const QString& name, double scale)
{
    ensureResourcesLoaded();
    // Written as a negation so that NaN is turned away along with zero and negative scales.
    if (name.isEmpty() || !(scale > 0)) {
        return {};
    }
    if (QFile::exists(svgPath(name))) {
        return renderSvg(svgPath(name), scale);
    }
    if (QFile::exists(pngPath(name))) {
        QImage image(pngPath(name));
        // At scale 1 the loaded pixels are returned as they are, and a PNG that fails to decode
        // stays a null image.
        if (!image.isNull() && scale != 1.0) {
            image = image.scaled(
                (QSizeF(image.size()) * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            image.setDevicePixelRatio(scale);
        }
        return image;
    }
    return {};
}

QString statusIconName(const QString& state, bool symbolic)
{
    // State "locked" with symbolic set gives "org.unfogwinder.Unfogwinder-locked-symbolic".
    return QStringLiteral("%1-%2%3").arg(kIconName, state, symbolic ? QStringLiteral("-symbolic") : QString());
}

QString bundledStatusIconPath(const QString& state, bool symbolic)
{
    ensureResourcesLoaded();
    // Where the icon theme specification finds it once installed: hicolor's
    // scalable/status, for the coloured and the -symbolic icon alike.
    return QStringLiteral(":/icons/hicolor/scalable/status/%1.svg").arg(statusIconName(state, symbolic));
}

QIcon statusIcon(const QString& state, bool symbolic, const QIcon& fallback)
{
    return QIcon::fromTheme(statusIconName(state, symbolic), fallback);
}

} // namespace ufw
