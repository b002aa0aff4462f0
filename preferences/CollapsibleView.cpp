#include "CollapsibleView.h"

#include <QLayout>
#include <QPropertyAnimation>

#include <algorithm>

namespace ufw {

namespace {

// Lays out the one content view from the top, never lower than its minimum
// height: a view shorter than that cuts it off at the bottom.
class TopAlignedLayout : public QLayout {
public:
    explicit TopAlignedLayout(QWidget* parent)
        : QLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~TopAlignedLayout() override { delete _item; }
    void addItem(QLayoutItem* item) override
    {
        delete _item;
        _item = item;
    }
    [[nodiscard]] int count() const override { return _item != nullptr ? 1 : 0; }
    [[nodiscard]] QLayoutItem* itemAt(int index) const override { return index == 0 ? _item : nullptr; }
    QLayoutItem* takeAt(int index) override
    {
        QLayoutItem* taken = index == 0 ? _item : nullptr;
        if (taken != nullptr) {
            _item = nullptr;
        }
        return taken;
    }
    [[nodiscard]] QSize sizeHint() const override { return _item != nullptr ? _item->sizeHint() : QSize(0, 0); }
    [[nodiscard]] QSize minimumSize() const override { return _item != nullptr ? _item->minimumSize() : QSize(0, 0); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        if (_item != nullptr) {
            _item->setGeometry(
                QRect(rect.topLeft(), QSize(rect.width(), std::max(rect.height(), _item->minimumSize().height()))));
        }
    }

private:
    QLayoutItem* _item = nullptr;
};

} // namespace

CollapsibleView::CollapsibleView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    new TopAlignedLayout(this);
}

void CollapsibleView::setContent(QWidget* content)
{
    _content = content;
    layout()->addWidget(content);
}

int CollapsibleView::fullHeight() const
{
    return _content != nullptr ? layout()->sizeHint().height() : 0;
}

bool CollapsibleView::isAnimating() const
{
    return _animation && _animation->state() != QAbstractAnimation::Stopped;
}

void CollapsibleView::setOpen(bool open, bool animate, int durationMs)
{
    // The height on screen now, also in the middle of a change.
    const int from = isHidden() ? 0 : std::min(height(), maximumHeight());
    if (_animation) {
        // Taken over from where it is: no jump, and nothing waits for it.
        _animation->disconnect(this);
        _animation->stop();
        delete _animation;
    }
    _open = open;
    // A window that is not on screen takes the change at once.
    if (!animate || !window()->isVisible() || (isHidden() && !open)) {
        finish();
        return;
    }
    const int target = open ? fullHeight() : 0;
    if (isHidden()) {
        setMaximumHeight(0);
        show();
    }
    auto* animation = new QPropertyAnimation(this, "maximumHeight", this);
    animation->setStartValue(from);
    animation->setEndValue(target);
    // In proportion to the way left, so that a change taken over keeps the pace.
    const int way = std::abs(target - from);
    animation->setDuration(std::max(1, animationDuration(durationMs) * way / std::max(1, fullHeight())));
    _animation = animation;
    QObject::connect(animation, &QAbstractAnimation::finished, this, &CollapsibleView::finish);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CollapsibleView::finishAnimation()
{
    if (isAnimating()) {
        _animation->setCurrentTime(_animation->totalDuration());
    }
}

void CollapsibleView::finish()
{
    _animation = nullptr;
    setMaximumHeight(_open ? QWIDGETSIZE_MAX : 0);
    setHidden(!_open);
    emit settled();
}

} // namespace ufw

namespace ufw {

int animationDuration(int ms)
{
    static const int slowdown = [] {
        bool ok = false;
        const int factor = qEnvironmentVariableIntValue("UNFOGWINDER_TEST_ANIMATION_SLOWDOWN", &ok);
        return ok && factor > 0 ? factor : 1;
    }();
    return ms * slowdown;
}

} // namespace ufw
