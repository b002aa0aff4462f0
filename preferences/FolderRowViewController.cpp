#include "FolderRowViewController.h"

#include "AlternatingBackgroundsHelper.h"
#include "InternalInconsistency.h"
#include "NamedImage.h"
#include "PathExtensions.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace ufw {

FolderRowViewController::FolderRowViewController(const QColor& darkColor, const QColor& lightColor, QObject* parent)
    : RowViewController(parent)
    , _darkColor(darkColor)
    , _lightColor(lightColor)
{
    // The "FolderRowView" layout: icon, name, minus, plus.
    _view->setObjectName(QStringLiteral("FolderRowView"));
    BackgroundBox* box = _view->backgroundBox();
    _imageView = new QLabel(box);
    _imageView->setObjectName(QStringLiteral("imageView"));
    const int iconSide = std::max(16, _imageView->fontMetrics().height());
    _imageView->setFixedSize(iconSide, iconSide);
    _folderNameLabel = new QLabel(box);
    _folderNameLabel->setObjectName(QStringLiteral("folderNameLabel"));
    _folderNameLabel->setTextFormat(Qt::PlainText);
    _folderNameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _minusButton = makeRowButton(QStringLiteral("\u2212"), tr("Remove this folder"), box);
    _minusButton->setObjectName(QStringLiteral("minusButton"));
    auto* plus = makeRowButton(QStringLiteral("+"), tr("Add a folder"), box);
    plus->setObjectName(QStringLiteral("plusButton"));
    // Rows without their plus keep the minus in the same column.
    QSizePolicy keepPlace = plus->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    plus->setSizePolicy(keepPlace);
    _plusButton.store(plus);
    QHBoxLayout* controls = _view->controls();
    controls->addWidget(_imageView);
    controls->addWidget(_folderNameLabel, 1);
    controls->addWidget(_minusButton);
    controls->addSpacing(4 - controls->spacing());
    controls->addWidget(plus);
    QObject::connect(_minusButton, &QToolButton::clicked, this, &FolderRowViewController::minusButtonClicked);
    QObject::connect(plus, &QToolButton::clicked, this, &FolderRowViewController::plusButtonClicked);
}

FolderRowViewController::FolderRowViewController(QObject* parent)
    : FolderRowViewController(controlColor(), controlColor(), parent)
{ }

QIcon FolderRowViewController::iconForFile(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isDir()) {
        return {};
    }
    QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
    if (icon.isNull()) {
        icon = QFileIconProvider().icon(info);
    }
    return icon;
}

void FolderRowViewController::setNewPath(const StringAndBoolean& pathAndFreshness)
{
    _path = pathAndFreshness.string();
    _pathIsFresh = pathAndFreshness.boolean();
    _folderNameLabel->setText(QString::fromStdString(path::lastPathComponent(_path)));
    const double scale = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    const QSize iconSize = _imageView->size();
    QIcon icon;
    if (_pathIsFresh) {
        icon = iconForFile(_path);
    }
    if (!icon.isNull()) {
        _iconName = QStringLiteral("folder");
        _imageView->setPixmap(icon.pixmap(iconSize, scale));
        return;
    }
    ensureResourcesLoaded();
    _iconName = QStringLiteral("white-document");
    QImage image = namedImage(QStringLiteral("white-document"), scale);
    if (!image.isNull() && image.deviceIndependentSize().toSize() != iconSize) {
        image = image.scaled(iconSize * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(scale);
    }
    _imageView->setPixmap(QPixmap::fromImage(image));
}

void FolderRowViewController::setBackground(unsigned background)
{
    UFW_CHECK(background == RowBackgroundDark || background == RowBackgroundLight, "invalid background setting");
    backgroundBox()->setFillColor(background == RowBackgroundDark ? _darkColor : _lightColor);
    backgroundBox()->update();
}

} // namespace ufw
