/*
 * Builds the parts that rows share: a filled box inside a collapsible view, and a controller that
 * keeps that view. Controls are added to the box's horizontal layout, so the box grows with them.
 */
#include "RowViewController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QToolButton>

#include <algorithm>

namespace ufw {

namespace {
constexpr int kMinimumButtonSide = 22;
}

BackgroundBox::BackgroundBox(QWidget* parent)
    : QWidget(parent)
{
    // A child widget does not paint its palette's Window colour by itself; without this the fill
    // colour would not show.
    setAutoFillBackground(true);
}

void BackgroundBox::setFillColor(const QColor& color)
{
    QPalette filled = palette();
    filled.setColor(QPalette::Window, color);
    setPalette(filled);
}

QColor BackgroundBox::fillColor() const
{
    return palette().color(QPalette::Window);
}

RowView::RowView(QWidget* parent)
    : CollapsibleView(parent)
    , _backgroundBox(new BackgroundBox(this))
    , _controls(new QHBoxLayout(_backgroundBox))
{
    _controls->setContentsMargins(8, 4, 6, 4);
    _controls->setSpacing(6);
    _backgroundBox->setMinimumHeight(kMinimumRowHeight);
    setContent(_backgroundBox);
}

RowViewController::RowViewController(QObject* parent)
    : QObject(parent)
    , _view(new RowView)
{ }

RowViewController::~RowViewController()
{
    // The pointer is null if a parent widget has already destroyed the view, and deleting null
    // does nothing.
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
    // A font height of 14 gives 20, raised to 22; a height of 20 gives 26.
    const int side = std::max(kMinimumButtonSide, button->fontMetrics().height() + 6);
    button->setFixedSize(side, side);
    return button;
}

QColor controlColor()
{
    return QApplication::palette().color(QPalette::Button);
}

} // namespace ufw
