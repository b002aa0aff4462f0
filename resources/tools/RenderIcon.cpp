// Renders an SVG picture to a square PNG at build time (hicolor theme sizes).
// Usage: ufw_render_icon INPUT.svg SIZE OUTPUT.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

// Exits with 2 for a wrong argument count, 1 when the picture cannot be rendered or written, and 0
// on success.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: ufw_render_icon INPUT.svg SIZE OUTPUT.png\n");
        return 2;
    }
    // Must come before the application object, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int size = std::atoi(argv[2]);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    // atoi gives 0 for text that is not a number, so the size test catches that too.
    if (!renderer.isValid() || size <= 0) {
        std::fprintf(stderr, "ufw_render_icon: cannot render %s\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The picture is stretched to fill the square.
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "ufw_render_icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
