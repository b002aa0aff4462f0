#include "FirstLaunchViewController.h"

#include "StatusItemIconDriver.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace ufw {

FirstLaunchViewController::FirstLaunchViewController(const QColor& labelColor, QObject* parent)
    : QObject(parent)
{
    // The "FirstLaunchView" interface: one centred bold label.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("FirstLaunchView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 10, 16, 10);
    _label = new QLabel(view);
    _label->setObjectName(QStringLiteral("label"));
    QFont font = _label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    _label->setFont(font);
    _label->setAlignment(Qt::AlignCenter);
    layout->addWidget(_label);
    _view = view;
    QPalette palette = _label->palette();
    palette.setColor(QPalette::WindowText, labelColor);
    _label->setPalette(palette);
    _label->setText(tr("Unfogwinder is here!"));
    view->setAttribute(Qt::WA_Hover);
    view->setAcceptDrops(true);
    view->installEventFilter(this);
}

FirstLaunchViewController::~FirstLaunchViewController()
{
    delete _view.data();
}

bool FirstLaunchViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _view) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Enter:
        emit mouseEntered();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        answerDrag(static_cast<QDragMoveEvent*>(event), true);
        return true;
    case QEvent::Drop:
        emit filesDropped(takeDrop(static_cast<QDropEvent*>(event)));
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ufw
