#pragma once

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <QAbstractAnimation>
class QVBoxLayout;

namespace ufw {

class CollapsibleView;

enum RowAnimationType : std::int32_t {
    RowAnimationTypeCollapse = 0,
    RowAnimationTypeExpand = 1,
};

// A run of consecutive row indexes.
struct RowRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// The folder list: rows stacked from the top in a vertical layout, as high as
// they are together. Rows are added and removed with 0.1-second animations of
// their heights (a row opens from 0 or closes to 0) and a single row can be
// cross-faded into another; a view can be faded in or out in step. Each
// operation returns at once and calls its `done` when its animation has ended
// and the rows are in place; one asked for while an animation runs first brings
// that one to its end (with its `done`), so no click waits for an animation.
class RowsContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationDurationMs = 100;

    explicit RowsContainer(QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<CollapsibleView*>& rows() const { return _rows; }

    using Done = std::function<void()>;

    // Replaces all rows at once; none may be closed (checked).
    void resetWithRows(const std::vector<CollapsibleView*>& rows);
    // Cross-fades the only row into `row` (checked: one row, opaque).
    void replaceSingleRowWithRow(CollapsibleView* row, Done done = {});
    // Inserts `row` after row `index` and opens it, fading `fadeOutView` out meanwhile.
    void addNewRow(CollapsibleView* row, std::size_t index, QWidget* fadeOutView, Done done = {});
    // Closes row `index` and removes it, fading `fadeInView` in meanwhile.
    void removeRowAtIndex(std::size_t index, QWidget* fadeInView, Done done = {});
    // Inserts the rows after row `index` and opens them together.
    void addNewRows(const std::vector<CollapsibleView*>& rows, std::size_t index, Done done = {});
    // Closes the rows of the range together and removes them.
    void removeRowsInRange(RowRange range, Done done = {});

    [[nodiscard]] bool isAnimating() const;
    // The animation on screen, if any (tests step through it).
    [[nodiscard]] QAbstractAnimation* animation() const { return _animation.data(); }
    // Brings a running animation to its end now, with its `done`.
    void finishAnimation();

    // The rows of `range` opening or closing together in `durationMs`: their
    // heights together change linearly; when opening, the last row of the range
    // opens first, then the one above it; when closing, the first row closes
    // first. Not started.
    [[nodiscard]] static QAbstractAnimation* rowsAnimation(
        const std::vector<CollapsibleView*>& rows, RowRange range, std::int32_t animationType, int durationMs);

    // As tall as the rows: a list too long for its scroll view scrolls.
    [[nodiscard]] QSize minimumSizeHint() const override;

private:
    void insertRows(const std::vector<CollapsibleView*>& rows, std::size_t index);
    void removeRow(CollapsibleView* row);
    // Starts `animation`; when it ends, `after` puts the rows in place, then `done` runs.
    void run(QAbstractAnimation* animation, Done after, Done done);

    QVBoxLayout* _layout = nullptr;
    std::vector<CollapsibleView*> _rows;
    QPointer<QAbstractAnimation> _animation;
};

} // namespace ufw
