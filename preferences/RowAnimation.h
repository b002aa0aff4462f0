#pragma once

#include "ProgressAnimation.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <QRect>

namespace ufw {

class FullHeightView;
class RowsContainer;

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

inline constexpr std::size_t kRowNotFound = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

// Opens (expand) or closes (collapse) ranges of the rows of a RowsContainer:
// the rows of a range together measure progress x their total full height while
// opening, the rest of it while closing; every step lays out all rows from the
// top, gives the container the sum of their heights and emits the container's
// animationStepLaidOut().
class RowAnimation : public ProgressAnimation {
public:
    // `rows` is the container's own list (not copied); the container is the
    // superview of the last row. Checked: a flipped container; when expanding,
    // rows inside the ranges at height 0 and the others at full height; when
    // collapsing, every row at full height.
    RowAnimation(
        double duration, std::vector<FullHeightView*>& rows, std::vector<RowRange> ranges, std::int32_t animationType);

    void setCurrentProgress(float progress) override;

    // Index into the ranges of the first range that holds the row, or kRowNotFound.
    [[nodiscard]] std::size_t rangeOfRow(std::size_t rowIndex) const;
    // The row's height at `progress` (the row must be one of the rows).
    [[nodiscard]] double heightOfRow(const FullHeightView* row, float progress) const;

    // The arithmetic of heightOfRow over plain full heights.
    [[nodiscard]] static std::size_t rangeOfRowInRanges(const std::vector<RowRange>& ranges, std::size_t rowIndex);
    [[nodiscard]] static double heightOfRowAtProgress(const std::vector<double>& fullHeights,
        const std::vector<RowRange>& ranges, std::int32_t animationType, std::size_t rowIndex, float progress);

    // The frame a row gets for a proposed one: origin rounded to the nearest
    // pixel, width and height rounded down.
    [[nodiscard]] static QRect pixelAlignedRect(double x, double y, double width, double height);

private:
    std::vector<FullHeightView*>& _rows;
    std::vector<RowRange> _ranges;
    std::int32_t _animationType;
    RowsContainer* _container = nullptr;
    QRect _originalContainerFrame;
};

} // namespace ufw
