#include "QuestionButton.h"

#include "NamedImage.h"

#include <QApplication>
#include <QGuiApplication>

namespace ufw {

namespace {
constexpr int kImageSide = 16;

// The picture rendered for the side the button will have, so it stays sharp at large fonts.
QImage questionImage()
{
    ensureResourcesLoaded();
    const double scale = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    const int side = ImageButton::sideFor(kImageSide, QApplication::font());
    QImage image = namedImage(QStringLiteral("question"), scale * side / kImageSide);
    image.setDevicePixelRatio(scale * side / kImageSide);
    return image;
}
} // namespace

QuestionButton::QuestionButton(QWidget* parent)
    : ImageButton(questionImage(), parent)
{
    setToolTip(tr("Help"));
    setAccessibleName(tr("Help"));
}

} // namespace ufw
