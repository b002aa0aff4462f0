#include "QuestionButton.h"

#include "NamedImage.h"

#include <QGuiApplication>

namespace ufw {

namespace {
QImage questionImage()
{
    ensureResourcesLoaded();
    const double scale = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    return namedImage(QStringLiteral("question"), scale);
}
} // namespace

QuestionButton::QuestionButton(const QRect& frame, QWidget* parent)
    : ImageButton(frame, questionImage(), parent)
{
    setToolTip(tr("Help"));
    setAccessibleName(tr("Help"));
}

} // namespace ufw
