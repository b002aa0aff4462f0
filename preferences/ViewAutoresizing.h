#pragma once

#include <QWidget>

#include <cstdint>

namespace ufw {

// Autoresizing masks for the absolutely placed controls of the preferences
// window: which margins and sizes follow when the superview changes size.
// Bits as in the classic view system: 1 left margin, 2 width, 4 right margin,
// 8 bottom margin, 16 height, 32 top margin (a set bit = flexible).
enum AutoresizingBit : std::uint32_t {
    kViewMinXMargin = 1,
    kViewWidthSizable = 2,
    kViewMaxXMargin = 4,
    kViewMinYMargin = 8,
    kViewHeightSizable = 16,
    kViewMaxYMargin = 32,
};

// The mask of a view placed in a layout: pinned to the top-left corner.
inline constexpr std::uint32_t kDefaultAutoresizingMask = kViewMaxXMargin | kViewMinYMargin;

[[nodiscard]] std::uint32_t autoresizingMask(const QWidget* view);
void setAutoresizingMask(QWidget* view, std::uint32_t mask);

// mask | bit when flexible, else mask & ~bit; the other bits stay.
void setFlexible(QWidget* view, bool flexible, std::uint32_t bit);
void fixLeftEdge(QWidget* view, bool fixed);
void fixWidth(QWidget* view, bool fixed);
void fixRightEdge(QWidget* view, bool fixed);
void fixBottomEdge(QWidget* view, bool fixed);
void fixHeight(QWidget* view, bool fixed);
void fixTopEdge(QWidget* view, bool fixed);

// Vertical placement of a view (bottom-left based: y from the superview's
// bottom edge) after its superview's height went from `oldSuperviewHeight` to
// `newSuperviewHeight`. The change goes to the flexible parts among bottom
// margin, height and top margin, shared in proportion to their sizes; with none
// flexible the view keeps its distance from the bottom edge.
struct VerticalFrame {
    double y = 0;
    double height = 0;
    friend bool operator==(const VerticalFrame&, const VerticalFrame&) = default;
};
[[nodiscard]] VerticalFrame autoresizedVerticalFrame(
    std::uint32_t mask, VerticalFrame frame, double oldSuperviewHeight, double newSuperviewHeight);

// Applies the masks of the direct children of `content` for a height change
// (content keeps its top-left corner in Qt's coordinates).
void resizeSubviewsVertically(QWidget* content, int oldHeight, int newHeight);

} // namespace ufw
