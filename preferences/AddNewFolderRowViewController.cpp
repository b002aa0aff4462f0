#include "AddNewFolderRowViewController.h"

#include <QToolButton>

namespace ufw {

AddNewFolderRowViewController::AddNewFolderRowViewController(const QColor& color, QObject* parent)
    : RowViewController(parent)
{
    // The "AddNewFolderRowView" layout.
    _view->setObjectName(QStringLiteral("AddNewFolderRowView"));
    _view->setFullHeight(RowView::kRowHeight);
    _backgroundBox = new BackgroundBox(_view);
    _backgroundBox->setFillColor(color);
    _plusButton = makeRowButton(QStringLiteral("+"), tr("Add a folder"), _view);
    _plusButton->setObjectName(QStringLiteral("plusButton"));
    QObject::connect(_plusButton, &QToolButton::clicked, this, &AddNewFolderRowViewController::plusButtonClicked);
    _view->setHorizontalLayout([this](int width) {
        _backgroundBox->setGeometry(0, 0, width, RowView::kRowHeight);
        _plusButton->move(width - 28, 4);
    });
}

AddNewFolderRowViewController::AddNewFolderRowViewController(QObject* parent)
    : AddNewFolderRowViewController(controlColor(), parent)
{ }

} // namespace ufw
