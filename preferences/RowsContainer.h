#pragma once

#include "RowAnimation.h"

#include <QWidget>

#include <vector>

namespace ufw {

class FullHeightView;

// A view that stacks rows of a fixed full height from its top edge, one below
// the other, and is as high as they are together. Rows are added and removed
// with 0.1-second animations that run to their end before the call returns.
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

    // Replaces all rows at once; each must be at its full height (checked).
    void resetWithRows(const std::vector<FullHeightView*>& rows);
    // Cross-fades the only row into `row` (checked: one row, opaque).
    void replaceSingleRowWithRow(FullHeightView* row);
    // Inserts `row` after row `index` and opens it, fading `fadeOutView` out meanwhile.
    void addNewRow(FullHeightView* row, std::size_t index, QWidget* fadeOutView);
    // Closes row `index` and removes it, fading `fadeInView` in meanwhile.
    void removeRowAtIndex(std::size_t index, QWidget* fadeInView);
    // Inserts the rows after row `index` and opens them together.
    void addNewRows(const std::vector<FullHeightView*>& rows, std::size_t index);
    // Closes the rows of the range together and removes them.
    void removeRowsInRange(RowRange range);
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

    std::vector<FullHeightView*> _rows;
};

} // namespace ufw
