#include "RowAnimation.h"

#include "FullHeightView.h"
#include "InternalInconsistency.h"
#include "RowsContainer.h"
#include "ScreenUpdates.h"

#include <algorithm>
#include <cmath>

namespace ufw {

namespace {
// Heights arrive as whole points or as products of a single-precision progress.
constexpr double kRoundingSlack = 1e-6;
} // namespace

RowAnimation::RowAnimation(
    double duration, std::vector<FullHeightView*>& rows, std::vector<RowRange> ranges, std::int32_t animationType)
    : ProgressAnimation(duration)
    , _rows(rows)
    , _ranges(std::move(ranges))
    , _animationType(animationType)
{
    UFW_CHECK(!_rows.empty(), "rows expected");
    auto* container = qobject_cast<RowsContainer*>(_rows.back()->parentWidget());
    UFW_CHECK(container != nullptr && container->isFlipped(), "flipped outer view expected");
    _container = container;
    _originalContainerFrame = container->geometry();
    for (const RowRange& range : _ranges) {
        UFW_CHECK(range.location + range.length <= _rows.size(), "invalid range");
    }
    for (std::size_t index = 0; index < _rows.size(); ++index) {
        const FullHeightView* row = _rows[index];
        const double height = row->geometry().height();
        if (_animationType == RowAnimationTypeExpand) {
            if (rangeOfRow(index) != kRowNotFound) {
                UFW_CHECK(height == 0, "zero height expected");
            } else {
                UFW_CHECK(height == row->fullHeight(), "full height expected");
            }
        } else if (_animationType == RowAnimationTypeCollapse) {
            UFW_CHECK(height == row->fullHeight(), "before collapsing, full height expected");
        } else {
            UFW_CHECK(false, "invalid animation type");
        }
    }
}

void RowAnimation::setCurrentProgress(float progress)
{
    ScreenUpdatesDisabled screenUpdatesDisabled;
    ProgressAnimation::setCurrentProgress(progress);
    const QRect firstFrame = _rows.front()->geometry();
    const double x0 = firstFrame.x();
    const double y0 = firstFrame.y();
    const double width = _container->width();
    double accumulated = 0;
    for (FullHeightView* row : _rows) {
        const double height = heightOfRow(row, currentValue());
        row->setGeometry(pixelAlignedRect(x0, y0 + accumulated, width, height));
        accumulated += height;
    }
    _container->setGeometry(_originalContainerFrame.x(), _originalContainerFrame.y(), _originalContainerFrame.width(),
        static_cast<int>(std::lround(accumulated)));
    emit _container->animationStepLaidOut();
}

std::size_t RowAnimation::rangeOfRow(std::size_t rowIndex) const
{
    return rangeOfRowInRanges(_ranges, rowIndex);
}

double RowAnimation::heightOfRow(const FullHeightView* row, float progress) const
{
    const auto found = std::find(_rows.begin(), _rows.end(), row);
    UFW_CHECK(found != _rows.end(), "row should be found");
    std::vector<double> fullHeights;
    fullHeights.reserve(_rows.size());
    for (const FullHeightView* each : _rows) {
        fullHeights.push_back(each->fullHeight());
    }
    return heightOfRowAtProgress(
        fullHeights, _ranges, _animationType, static_cast<std::size_t>(found - _rows.begin()), progress);
}

std::size_t RowAnimation::rangeOfRowInRanges(const std::vector<RowRange>& ranges, std::size_t rowIndex)
{
    for (std::size_t index = 0; index < ranges.size(); ++index) {
        const RowRange& range = ranges[index];
        if (range.location <= rowIndex && rowIndex < range.location + range.length) {
            return index;
        }
    }
    return kRowNotFound;
}

double RowAnimation::heightOfRowAtProgress(const std::vector<double>& fullHeights, const std::vector<RowRange>& ranges,
    std::int32_t animationType, std::size_t rowIndex, float progress)
{
    UFW_CHECK(rowIndex < fullHeights.size(), "row should be found");
    const double fullHeight = fullHeights[rowIndex];
    UFW_CHECK(fullHeight > 0, "positive full height expected");
    const std::size_t rangeIndex = rangeOfRowInRanges(ranges, rowIndex);
    if (rangeIndex == kRowNotFound) {
        return fullHeight;
    }
    const RowRange range = ranges[rangeIndex];
    const std::size_t end = range.location + range.length;
    UFW_CHECK(
        range.location <= rowIndex && rowIndex < end && end <= fullHeights.size(), "range and index inconsistency");
    double total = 0;
    for (std::size_t index = range.location; index < end; ++index) {
        total += fullHeights[index];
    }
    const double opened = static_cast<double>(progress) * total;
    if (animationType == RowAnimationTypeExpand) {
        double after = 0;
        for (std::size_t index = rowIndex + 1; index < end; ++index) {
            after += fullHeights[index];
        }
        return opened > after ? std::min(fullHeight, opened - after) : 0.0;
    }
    if (animationType == RowAnimationTypeCollapse) {
        double before = 0;
        for (std::size_t index = range.location; index < rowIndex; ++index) {
            before += fullHeights[index];
        }
        if (before > opened) {
            return fullHeight;
        }
        const double closed = opened - before;
        return fullHeight > closed ? fullHeight - closed : 0.0;
    }
    UFW_CHECK(false, "invalid animation type");
}

QRect RowAnimation::pixelAlignedRect(double x, double y, double width, double height)
{
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
        static_cast<int>(std::floor(width + kRoundingSlack)), static_cast<int>(std::floor(height + kRoundingSlack)));
}

} // namespace ufw
