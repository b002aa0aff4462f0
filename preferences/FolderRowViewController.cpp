#include "FolderRowViewController.h"

#include "AlternatingBackgroundsHelper.h"
#include "InternalInconsistency.h"
#include "NamedImage.h"
#include "PathExtensions.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>

namespace ufw {

namespace {
constexpr int kIconSize = 16;
}

FolderRowViewController::FolderRowViewController(const QColor& darkColor, const QColor& lightColor, QObject* parent)
    : RowViewController(parent)
    , _darkColor(darkColor)
    , _lightColor(lightColor)
{
    // The "FolderRowView" layout.
    _view->setObjectName(QStringLiteral("FolderRowView"));
    _view->setFullHeight(RowView::kRowHeight);
    _backgroundBox = new BackgroundBox(_view);
    _imageView = new QLabel(_view);
    _imageView->setObjectName(QStringLiteral("imageView"));
    _imageView->setGeometry(8, (RowView::kRowHeight - kIconSize) / 2, kIconSize, kIconSize);
    _folderNameLabel = new QLabel(_view);
    _folderNameLabel->setObjectName(QStringLiteral("folderNameLabel"));
    _folderNameLabel->setTextFormat(Qt::PlainText);
    _minusButton = makeRowButton(QStringLiteral("\u2212"), tr("Remove this folder"), _view);
    _minusButton->setObjectName(QStringLiteral("minusButton"));
    auto* plus = makeRowButton(QStringLiteral("+"), tr("Add a folder"), _view);
    plus->setObjectName(QStringLiteral("plusButton"));
    _plusButton.store(plus);
    QObject::connect(_minusButton, &QToolButton::clicked, this, &FolderRowViewController::minusButtonClicked);
    QObject::connect(plus, &QToolButton::clicked, this, &FolderRowViewController::plusButtonClicked);
    _view->setHorizontalLayout([this](int width) {
        _backgroundBox->setGeometry(0, 0, width, RowView::kRowHeight);
        _plusButton.load()->move(width - 28, 4);
        _minusButton->move(width - 54, 4);
        _folderNameLabel->setGeometry(30, 0, std::max(0, width - 30 - 60), RowView::kRowHeight);
    });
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
    QIcon icon;
    if (_pathIsFresh) {
        icon = iconForFile(_path);
    }
    if (!icon.isNull()) {
        _iconName = QStringLiteral("folder");
        _imageView->setPixmap(icon.pixmap(QSize(kIconSize, kIconSize), scale));
        return;
    }
    ensureResourcesLoaded();
    _iconName = QStringLiteral("white-document");
    QImage image = namedImage(QStringLiteral("white-document"), scale);
    if (!image.isNull() && image.deviceIndependentSize().toSize() != QSize(kIconSize, kIconSize)) {
        image = image.scaled(QSize(kIconSize, kIconSize) * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(scale);
    }
    _imageView->setPixmap(QPixmap::fromImage(image));
}

void FolderRowViewController::setBackground(unsigned background)
{
    UFW_CHECK(background == RowBackgroundDark || background == RowBackgroundLight, "invalid background setting");
    _backgroundBox->setFillColor(background == RowBackgroundDark ? _darkColor : _lightColor);
    _backgroundBox->update();
}

} // namespace ufw
