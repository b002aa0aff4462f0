#pragma once

namespace ufw {

// A rectangle in bottom-left based coordinates (y grows upwards), in points:
// window frames on the screen and frames of controls in a non-flipped window
// content, whose y is the distance from the content's bottom edge.
struct FrameRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    [[nodiscard]] double top() const { return y + height; }
    friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

// The preferences window's frame arithmetic, free of any window system.
class WindowFrameGeometry {
public:
    WindowFrameGeometry() = delete;

    // The scroll view keeps this distance from the content's bottom edge...
    static constexpr double kScrollViewY = 42;
    // ...and this distance from its top up to the y of the location label.
    static constexpr double kScrollViewGapBelowLocationLabel = 106;

    // `frame` moved, and shortened if need be, to lie within `visibleFrame`
    // (the visible area of the window's screen); the width never changes.
    [[nodiscard]] static FrameRect frameAvoidingOffScreen(const FrameRect& frame, const FrameRect& visibleFrame);

    // The window frame grown by `delta` at its bottom edge (the top edge stays).
    [[nodiscard]] static FrameRect frameWithHeightChangedBy(const FrameRect& frame, double delta);

    // The scroll view's frame between its fixed bottom and the location label:
    // same x and width, y = 42, height = label y - 148; both 0 when that is negative.
    // `scale` stretches the two distances for a larger font (1 at the default font).
    [[nodiscard]] static FrameRect refreshScrollView(
        const FrameRect& scrollViewFrame, double locationLabelY, double scale = 1.0);
};

} // namespace ufw
