#include "RowViewController.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QToolButton>

namespace ufw {

BackgroundBox::BackgroundBox(QWidget* parent)
    : QWidget(parent)
{ }

void BackgroundBox::setFillColor(const QColor& color)
{
    _fillColor = color;
}

void BackgroundBox::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), _fillColor);
}

RowView::RowView(QWidget* parent)
    : FullHeightView(parent)
{
    setFullHeight(kRowHeight);
    resize(300, kRowHeight);
}

void RowView::setHorizontalLayout(std::function<void(int width)> layout)
{
    _layout = std::move(layout);
    if (_layout) {
        _layout(width());
    }
}

void RowView::resizeEvent(QResizeEvent* event)
{
    FullHeightView::resizeEvent(event);
    if (_layout && event->size().width() != event->oldSize().width()) {
        _layout(event->size().width());
    }
}

RowViewController::RowViewController(QObject* parent)
    : QObject(parent)
    , _view(new RowView)
{ }

RowViewController::~RowViewController()
{
    delete _view.data(); // also when the rows container still shows it
}

QToolButton* RowViewController::makeRowButton(const QString& text, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    // Reached with Tab and pressed with Space, like every other control of the window.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFixedSize(22, 22);
    return button;
}

QColor controlColor()
{
    return QApplication::palette().color(QPalette::Button);
}

} // namespace ufw
