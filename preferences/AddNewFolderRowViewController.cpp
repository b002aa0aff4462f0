#include "AddNewFolderRowViewController.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace ufw {

AddNewFolderRowViewController::AddNewFolderRowViewController(const QColor& color, QObject* parent)
    : RowViewController(parent)
{
    // The "AddNewFolderRowView" layout: the plus button at the right end.
    _view->setObjectName(QStringLiteral("AddNewFolderRowView"));
    backgroundBox()->setFillColor(color);
    _plusButton = makeRowButton(QStringLiteral("+"), tr("Add a folder"), backgroundBox());
    _plusButton->setObjectName(QStringLiteral("plusButton"));
    _view->controls()->addStretch(1);
    _view->controls()->addWidget(_plusButton);
    QObject::connect(_plusButton, &QToolButton::clicked, this, &AddNewFolderRowViewController::plusButtonClicked);
}

AddNewFolderRowViewController::AddNewFolderRowViewController(QObject* parent)
    : AddNewFolderRowViewController(controlColor(), parent)
{ }

} // namespace ufw
