#include "RowsContainer.h"

#include "FadeReplaceAnimation.h"
#include "FullHeightView.h"
#include "InternalInconsistency.h"
#include "RowAnimationAndFade.h"
#include "ViewAlpha.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ufw {

namespace {

// The animation of the row at `index`, fading `fadeView` in or out with it when
// there is one.
std::unique_ptr<ProgressAnimation> rowAnimation(std::vector<FullHeightView*>& rows, std::size_t index,
    std::int32_t animationType, QWidget* fadeView, std::int32_t inOrOut)
{
    const std::vector<RowRange> ranges { RowRange { index, 1 } };
    if (fadeView != nullptr) {
        return std::make_unique<RowAnimationAndFade>(
            RowsContainer::kAnimationDuration, rows, ranges, animationType, fadeView, inOrOut);
    }
    return std::make_unique<RowAnimation>(RowsContainer::kAnimationDuration, rows, ranges, animationType);
}

} // namespace

RowsContainer::RowsContainer(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(0, 0);
}

void RowsContainer::addSubview(FullHeightView* row)
{
    row->setParent(this);
    row->show();
}

void RowsContainer::removeFromSuperview(FullHeightView* row)
{
    row->hide();
    row->setParent(nullptr);
}

void RowsContainer::resetWithRows(const std::vector<FullHeightView*>& rows)
{
    finishAnimation();
    for (auto it = _rows.rbegin(); it != _rows.rend(); ++it) {
        removeFromSuperview(*it);
    }
    _rows.clear();
    int y = 0;
    for (FullHeightView* row : rows) {
        const QRect frame = row->geometry();
        UFW_CHECK(
            frame.height() == row->fullHeight(), "when resetting rows container, full height is expected for each row");
        row->setGeometry(frame.x(), y, width(), frame.height());
        y += frame.height();
        _rows.push_back(row);
        addSubview(row);
    }
    updateHeightOfSelf();
    update();
}

void RowsContainer::replaceSingleRowWithRow(FullHeightView* row, Done done)
{
    finishAnimation();
    int subviews = 0;
    for (QObject* child : children()) {
        if (qobject_cast<QWidget*>(child) != nullptr) {
            ++subviews;
        }
    }
    UFW_CHECK(subviews == 1, "only one subview expected");
    UFW_CHECK(_rows.size() == 1, "only one row expected");
    FullHeightView* current = _rows.front();
    UFW_CHECK(alphaValue(current) == 1.0, "alpha value one of current row expected");
    row->setGeometry(current->geometry());
    setAlphaValue(row, 0.0);
    _rows.push_back(row);
    addSubview(row);
    run(
        std::make_unique<FadeReplaceAnimation>(kAnimationDuration, current, row),
        [this, current] {
            _rows.erase(_rows.begin());
            removeFromSuperview(current);
        },
        std::move(done));
}

bool RowsContainer::isAnimating() const
{
    return _animation && _animation->isRunning();
}

void RowsContainer::finishAnimation()
{
    // A completion may start the next animation: that one ends too.
    while (isAnimating()) {
        _animation->finishNow();
    }
    _animation.reset(); // one that failed a check
}

void RowsContainer::run(std::unique_ptr<ProgressAnimation> animation, Done after, Done done)
{
    _animation = std::move(animation);
    try {
        _animation->startAnimation([this, after = std::move(after), done = std::move(done)] {
            // Released first: `done` may start the next animation.
            _animation.reset();
            after();
            update();
            if (done) {
                done();
            }
        });
    } catch (...) {
        _animation.reset();
        throw;
    }
}

double RowsContainer::checkedHeightUpToRow(std::size_t index) const
{
    UFW_CHECK(index < _rows.size(), "invalid index");
    double frameHeights = 0;
    double fullHeights = 0;
    for (std::size_t k = 0; k <= index; ++k) {
        frameHeights += _rows[k]->geometry().height();
        fullHeights += _rows[k]->fullHeight();
    }
    UFW_CHECK(frameHeights == fullHeights, "height mismatch");
    return frameHeights;
}

void RowsContainer::addNewRow(FullHeightView* row, std::size_t index, QWidget* fadeOutView, Done done)
{
    finishAnimation();
    const double y = checkedHeightUpToRow(index);
    row->setGeometry(0, static_cast<int>(std::lround(y)), width(), 0);
    _rows.insert(_rows.begin() + static_cast<std::ptrdiff_t>(index + 1), row);
    addSubview(row);
    run(
        rowAnimation(_rows, index + 1, RowAnimationTypeExpand, fadeOutView, FadeTypeOut), [] {}, std::move(done));
}

void RowsContainer::addNewRows(const std::vector<FullHeightView*>& rows, std::size_t index, Done done)
{
    finishAnimation();
    const double y = checkedHeightUpToRow(index);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k]->setGeometry(0, static_cast<int>(std::lround(y)), width(), 0);
        _rows.insert(_rows.begin() + static_cast<std::ptrdiff_t>(index + 1 + k), rows[k]);
        addSubview(rows[k]);
    }
    run(
        std::make_unique<RowAnimation>(kAnimationDuration, _rows,
            std::vector<RowRange> { RowRange { index + 1, rows.size() } }, RowAnimationTypeExpand),
        [] {}, std::move(done));
}

void RowsContainer::removeRowAtIndex(std::size_t index, QWidget* fadeInView, Done done)
{
    finishAnimation();
    UFW_CHECK(index < _rows.size(), "invalid index");
    FullHeightView* removed = _rows[index];
    run(
        rowAnimation(_rows, index, RowAnimationTypeCollapse, fadeInView, FadeTypeIn),
        [this, removed] {
            _rows.erase(std::find(_rows.begin(), _rows.end(), removed));
            removeFromSuperview(removed);
        },
        std::move(done));
}

void RowsContainer::removeRowsInRange(RowRange range, Done done)
{
    finishAnimation();
    UFW_CHECK(range.location + range.length <= _rows.size(), "invalid range");
    run(
        std::make_unique<RowAnimation>(
            kAnimationDuration, _rows, std::vector<RowRange> { range }, RowAnimationTypeCollapse),
        [this, range] {
            for (std::size_t k = range.length; k > 0; --k) {
                const std::size_t index = range.location + k - 1;
                FullHeightView* removed = _rows[index];
                _rows.erase(_rows.begin() + static_cast<std::ptrdiff_t>(index));
                removeFromSuperview(removed);
            }
        },
        std::move(done));
}

void RowsContainer::updateHeightOfSelf()
{
    int height = 0;
    for (const FullHeightView* row : _rows) {
        UFW_CHECK(row->geometry().height() == row->fullHeight(), "full heights for rows expected");
        height += row->geometry().height();
    }
    const QRect frame = geometry();
    setGeometry(frame.x(), frame.y(), frame.width(), height);
}

void RowsContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() == event->oldSize().width()) {
        return;
    }
    for (FullHeightView* row : _rows) {
        const QRect frame = row->geometry();
        row->setGeometry(frame.x(), frame.y(), event->size().width(), frame.height());
    }
}

} // namespace ufw
