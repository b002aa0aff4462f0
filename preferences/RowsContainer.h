#pragma once

#include "RowAnimation.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace ufw {

class FullHeightView;

// A view that stacks rows of a fixed full height from its top edge, one below
// the other, and is as high as they are together. Rows are added and removed
// with 0.1-second animations run from the main loop: each operation returns at
// once and calls its `done` when its animation has ended and the rows are in
// place. An operation asked for while an animation runs first brings that one to
// its end (with its `done`), so the rows never move under two animations at once.
// Between operations row k sits at y = the sum of the full heights of the rows
// above it, as wide as the container.
class RowsContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr double kAnimationDuration = 0.1;

    explicit RowsContainer(QWidget* parent = nullptr);

    // y grows downwards from the top edge.
    [[nodiscard]] bool isFlipped() const { return true; }

    [[nodiscard]] const std::vector<FullHeightView*>& rows() const { return _rows; }

    using Done = std::function<void()>;

    // Replaces all rows at once; each must be at its full height (checked).
    void resetWithRows(const std::vector<FullHeightView*>& rows);
    // Cross-fades the only row into `row` (checked: one row, opaque).
    void replaceSingleRowWithRow(FullHeightView* row, Done done = {});
    // Inserts `row` after row `index` and opens it, fading `fadeOutView` out meanwhile.
    void addNewRow(FullHeightView* row, std::size_t index, QWidget* fadeOutView, Done done = {});
    // Closes row `index` and removes it, fading `fadeInView` in meanwhile.
    void removeRowAtIndex(std::size_t index, QWidget* fadeInView, Done done = {});
    // Inserts the rows after row `index` and opens them together.
    void addNewRows(const std::vector<FullHeightView*>& rows, std::size_t index, Done done = {});
    // Closes the rows of the range together and removes them.
    void removeRowsInRange(RowRange range, Done done = {});
    // Whether a row animation runs (the rows are between their heights).
    [[nodiscard]] bool isAnimating() const;
    // Brings a running animation to its end now, with its `done`.
    void finishAnimation();
    // Sets the own height to the sum of the rows' heights (all at full height, checked).
    void updateHeightOfSelf();

signals:
    // A step of a row animation has laid out the rows and the container's height.
    void animationStepLaidOut();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addSubview(FullHeightView* row);
    static void removeFromSuperview(FullHeightView* row);
    [[nodiscard]] double checkedHeightUpToRow(std::size_t index) const;
    // Starts `animation`; when it ends, `after` puts the rows in place, then `done` runs.
    void run(std::unique_ptr<ProgressAnimation> animation, Done after, Done done);

    std::vector<FullHeightView*> _rows;
    std::unique_ptr<ProgressAnimation> _animation;
};

} // namespace ufw
