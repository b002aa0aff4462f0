/*
 * Moves and resizes child widgets when their parent's height changes, following a mask kept as a
 * property on each child. resizeSubviewsVertically() turns each geometry into a bottom-based
 * frame, has autoresizedVerticalFrame() share out the change, and converts the result back to Qt's
 * top-based coordinates. Only the vertical bits affect this result.
 */
#include "ViewAutoresizing.h"

#include <QVariant>

#include <cmath>

namespace ufw {

namespace {
constexpr const char* kMaskProperty = "ufwAutoresizingMask";
}

std::uint32_t autoresizingMask(const QWidget* view)
{
    const QVariant value = view->property(kMaskProperty);
    return value.isValid() ? value.toUInt() : kDefaultAutoresizingMask;
}

void setAutoresizingMask(QWidget* view, std::uint32_t mask)
{
    view->setProperty(kMaskProperty, QVariant::fromValue(static_cast<uint>(mask)));
}

void setFlexible(QWidget* view, bool flexible, std::uint32_t bit)
{
    const std::uint32_t mask = autoresizingMask(view);
    setAutoresizingMask(view, flexible ? (mask | bit) : (mask & ~bit));
}

void fixLeftEdge(QWidget* view, bool fixed)
{
    setFlexible(view, !fixed, kViewMinXMargin);
}
void fixWidth(QWidget* view, bool fixed)
{
    setFlexible(view, !fixed, kViewWidthSizable);
}
void fixRightEdge(QWidget* view, bool fixed)
{
    setFlexible(view, !fixed, kViewMaxXMargin);
}
// Fixed is the opposite of flexible, so fixing clears the bit: the default mask 12 becomes 4.
void fixBottomEdge(QWidget* view, bool fixed)
{
    setFlexible(view, !fixed, kViewMinYMargin);
}
void fixHeight(QWidget* view, bool fixed)
{
    setFlexible(view, !fixed, kViewHeightSizable);
}
void fixTopEdge(QWidget* view, bool fixed)
{
    setFlexible(view, !fixed, kViewMaxYMargin);
}

// With bottom margin 20, height 30 and top margin 50, a change from 100 to 110 with the first two
// flexible adds 4 to y and 6 to the height, giving 24 and 36.
VerticalFrame autoresizedVerticalFrame(
    std::uint32_t mask, VerticalFrame frame, double oldSuperviewHeight, double newSuperviewHeight)
{
    const double delta = newSuperviewHeight - oldSuperviewHeight;
    const bool bottomFlexible = (mask & kViewMinYMargin) != 0;
    const bool heightFlexible = (mask & kViewHeightSizable) != 0;
    const bool topFlexible = (mask & kViewMaxYMargin) != 0;
    const double bottomMargin = frame.y;
    const double topMargin = oldSuperviewHeight - frame.y - frame.height;

    double weightSum = 0;
    int flexibleCount = 0;
    if (bottomFlexible) {
        weightSum += bottomMargin;
        ++flexibleCount;
    }
    if (heightFlexible) {
        weightSum += frame.height;
        ++flexibleCount;
    }
    // The top margin counts in the weights but is not stored: it is what remains above the view.
    if (topFlexible) {
        weightSum += topMargin;
        ++flexibleCount;
    }
    if (flexibleCount == 0 || delta == 0) {
        return frame;
    }
    // The share of each flexible part: by size, or equal when all are empty.
    const auto share = [&](double size) { return weightSum > 0 ? delta * size / weightSum : delta / flexibleCount; };
    VerticalFrame result = frame;
    if (bottomFlexible) {
        result.y += share(bottomMargin);
    }
    if (heightFlexible) {
        result.height += share(frame.height);
    }
    return result;
}

void resizeSubviewsVertically(QWidget* content, int oldHeight, int newHeight)
{
    if (oldHeight == newHeight) {
        return;
    }
    for (QObject* child : content->children()) {
        auto* view = qobject_cast<QWidget*>(child);
        // Child windows have their own screen position and do not follow the parent's height.
        if (view == nullptr || view->isWindow()) {
            continue;
        }
        const QRect geometry = view->geometry();
        // With the default mask, a view at y 20 and height 30 in a parent going from 200 to 250
        // has bottom margin 150, then 200, and so returns to y 20.
        const VerticalFrame before { static_cast<double>(oldHeight - geometry.y() - geometry.height()),
            static_cast<double>(geometry.height()) };
        const VerticalFrame after = autoresizedVerticalFrame(autoresizingMask(view), before, oldHeight, newHeight);
        const int height = static_cast<int>(std::lround(after.height));
        const int y = newHeight - static_cast<int>(std::lround(after.y)) - height;
        view->setGeometry(geometry.x(), y, geometry.width(), height);
    }
}

} // namespace ufw
