#pragma once

#include <QPointer>
#include <QWidget>

#include <QPropertyAnimation>

namespace ufw {

// A view that shows one content view and can open and close to it. The content
// always keeps at least its minimum height and its place at the top, so while
// the view opens or closes (its maximumHeight animated between 0 and the
// content's size hint) the controls are cut off at the bottom instead of being
// squeezed; the layout around it and the window follow its size hint. A closed
// view is hidden, so its controls leave the Tab chain.
class CollapsibleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 150;

    explicit CollapsibleView(QWidget* parent = nullptr);

    // The content (owned by this view); the view takes its size hints.
    void setContent(QWidget* content);
    [[nodiscard]] QWidget* content() const { return _content; }

    // The height the view has when fully open: its content's size hint.
    [[nodiscard]] int fullHeight() const;
    [[nodiscard]] bool isOpen() const { return _open; }
    // Whether an opening or closing is on screen.
    [[nodiscard]] bool isAnimating() const;

    // Opens or closes; animated, from wherever the view is now, or at once. A
    // change asked for while one runs takes over from the height reached.
    void setOpen(bool open, bool animate, int durationMs = kDefaultDurationMs);
    // Brings a running opening or closing to its end now.
    void finishAnimation();

signals:
    // An opening or closing has reached its end.
    void settled();

private:
    void finish();

    QWidget* _content = nullptr;
    QPointer<QPropertyAnimation> _animation;
    bool _open = true;
};

} // namespace ufw

namespace ufw {

// The length of a preferences animation: `ms`, times UNFOGWINDER_TEST_ANIMATION_SLOWDOWN
// when a test sets it (so that its keys and clicks surely land while one runs).
[[nodiscard]] int animationDuration(int ms);

} // namespace ufw
