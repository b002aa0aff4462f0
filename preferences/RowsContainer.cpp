/*
 * Keeps the row list and the layout in step while rows enter, leave or are swapped. An operation
 * first ends the animation in progress, so its arguments are judged against the resulting rows. It
 * then builds its animation and gives it to run() with a follow-up step. Rows to be added enter
 * the list and layout closed before the animation, while rows to be removed leave both only after
 * it. The follow-up runs before the caller's callback, which therefore finds the final list and
 * may start another operation.
 */
#include "RowsContainer.h"

#include "CollapsibleView.h"
#include "InternalInconsistency.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>

#include <algorithm>

namespace ufw {

namespace {

// An effect that is disabled does not change the drawing, so its opacity value is not looked at.
bool isOpaque(const QWidget* view)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect == nullptr || !effect->isEnabled() || effect->opacity() >= 1.0;
}

// The view's opacity going from `from` to `to`; the effect goes once it has.
QAbstractAnimation* fade(QWidget* view, double from, double to, int durationMs, QObject* parent)
{
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(from);
    view->setGraphicsEffect(effect); // owned by the view
    auto* animation = new QPropertyAnimation(effect, "opacity", parent);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    // Passing null also deletes the effect. With the view as context, the connection is dropped if
    // the view is destroyed first.
    QObject::connect(animation, &QAbstractAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    return animation;
}

// The row animation and, when there is a view to fade, the fade beside it.
QAbstractAnimation* withFade(QAbstractAnimation* rows, QWidget* view, double from, double to, QObject* parent)
{
    if (view == nullptr) {
        // The row animation arrives without a parent; it gets one here, or from the group that
        // takes it over below.
        rows->setParent(parent);
        return rows;
    }
    auto* group = new QParallelAnimationGroup(parent);
    group->addAnimation(rows);
    // Taking the duration from the row animation makes both parts end at the same moment.
    group->addAnimation(fade(view, from, to, rows->totalDuration(), group));
    return group;
}

} // namespace

RowsContainer::RowsContainer(QWidget* parent)
    : QWidget(parent)
    , _layout(new QVBoxLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // Rows at the top when the view has room to spare.
    _layout->addStretch(1);
}

QSize RowsContainer::minimumSizeHint() const
{
    // A width of 0 lets the container become narrower than its rows ask for.
    return QSize(0, sizeHint().height());
}

void RowsContainer::insertRows(const std::vector<CollapsibleView*>& rows, std::size_t index)
{
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // List and layout use the same indexes, and adding k keeps the given order: A and B
        // inserted at 1 into X, Y give X, A, B, Y. The stretch stays behind the last row.
        _rows.insert(_rows.begin() + static_cast<std::ptrdiff_t>(index + k), rows[k]);
        _layout->insertWidget(static_cast<int>(index + k), rows[k]);
        rows[k]->show();
    }
}

void RowsContainer::removeRow(CollapsibleView* row)
{
    // The row must be in the list, because erasing at end() is undefined.
    _rows.erase(std::find(_rows.begin(), _rows.end(), row));
    _layout->removeWidget(row);
    row->hide();
    // The row is detached, not deleted, so its owner must still destroy it.
    row->setParent(nullptr);
}

void RowsContainer::resetWithRows(const std::vector<CollapsibleView*>& rows)
{
    // Ended first, so that its follow-up cannot change the list after the new rows are in.
    finishAnimation();
    while (!_rows.empty()) {
        removeRow(_rows.back());
    }
    for (CollapsibleView* row : rows) {
        UFW_CHECK(row->isOpen() && !row->isAnimating(),
            "when resetting rows container, full height is expected for each row");
    }
    insertRows(rows, 0);
}

void RowsContainer::replaceSingleRowWithRow(CollapsibleView* row, Done done)
{
    finishAnimation();
    UFW_CHECK(_rows.size() == 1, "only one row expected");
    CollapsibleView* current = _rows.front();
    UFW_CHECK(isOpaque(current), "alpha value one of current row expected");
    // The new row lies over the old one until it has faded in, then takes its place.
    row->setParent(this);
    row->setGeometry(current->geometry());
    row->show();
    row->raise();
    auto* crossFade = new QParallelAnimationGroup(this);
    crossFade->addAnimation(fade(current, 1.0, 0.0, animationDuration(kAnimationDurationMs), crossFade));
    crossFade->addAnimation(fade(row, 0.0, 1.0, animationDuration(kAnimationDurationMs), crossFade));
    run(
        crossFade,
        [this, current, row] {
            // Only now does the new row enter the list and layout; during the fade it was a plain
            // child placed by hand.
            removeRow(current);
            insertRows({ row }, 0);
        },
        std::move(done));
}

void RowsContainer::addNewRow(CollapsibleView* row, std::size_t index, QWidget* fadeOutView, Done done)
{
    finishAnimation();
    UFW_CHECK(index < _rows.size(), "height mismatch");
    // Closed before it is inserted, so it does not take up its full height for a moment;
    // rowsAnimation() also checks for this.
    row->setOpen(false, false);
    insertRows({ row }, index + 1);
    QAbstractAnimation* opening = rowsAnimation(
        _rows, RowRange { index + 1, 1 }, RowAnimationTypeExpand, animationDuration(kAnimationDurationMs));
    run(
        withFade(opening, fadeOutView, 1.0, 0.0, this), [row] { row->setOpen(true, false); }, std::move(done));
}

void RowsContainer::addNewRows(const std::vector<CollapsibleView*>& rows, std::size_t index, Done done)
{
    finishAnimation();
    // The rows go below an existing one, so an empty list does not pass this check.
    UFW_CHECK(index < _rows.size(), "height mismatch");
    for (CollapsibleView* row : rows) {
        row->setOpen(false, false);
    }
    insertRows(rows, index + 1);
    run(
        rowsAnimation(_rows, RowRange { index + 1, rows.size() }, RowAnimationTypeExpand,
            animationDuration(kAnimationDurationMs)),
        [rows] {
            for (CollapsibleView* row : rows) {
                row->setOpen(true, false);
            }
        },
        std::move(done));
}

void RowsContainer::removeRowAtIndex(std::size_t index, QWidget* fadeInView, Done done)
{
    finishAnimation();
    UFW_CHECK(index < _rows.size(), "invalid index");
    // Looked up after finishAnimation(), which may have changed the list, and kept as a pointer
    // for the removal at the end.
    CollapsibleView* removed = _rows[index];
    QAbstractAnimation* closing = rowsAnimation(
        _rows, RowRange { index, 1 }, RowAnimationTypeCollapse, animationDuration(kAnimationDurationMs));
    run(
        withFade(closing, fadeInView, 0.0, 1.0, this), [this, removed] { removeRow(removed); }, std::move(done));
}

void RowsContainer::removeRowsInRange(RowRange range, Done done)
{
    finishAnimation();
    UFW_CHECK(range.location + range.length <= _rows.size(), "invalid range");
    // A separate copy of the pointers, since removeRow() erases from _rows while the follow-up
    // walks through them.
    const std::vector<CollapsibleView*> removed(_rows.begin() + static_cast<std::ptrdiff_t>(range.location),
        _rows.begin() + static_cast<std::ptrdiff_t>(range.location + range.length));
    run(
        rowsAnimation(_rows, range, RowAnimationTypeCollapse, animationDuration(kAnimationDurationMs)),
        [this, removed] {
            for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
                removeRow(*it);
            }
        },
        std::move(done));
}

QAbstractAnimation* RowsContainer::rowsAnimation(
    const std::vector<CollapsibleView*>& rows, RowRange range, std::int32_t animationType, int durationMs)
{
    // An empty range is refused here and a row without height below, which keeps `total` above 0
    // for the division.
    UFW_CHECK(range.length > 0 && range.location + range.length <= rows.size(), "invalid range");
    UFW_CHECK(
        animationType == RowAnimationTypeExpand || animationType == RowAnimationTypeCollapse, "invalid animation type");
    const bool expand = animationType == RowAnimationTypeExpand;
    std::vector<CollapsibleView*> inRange(rows.begin() + static_cast<std::ptrdiff_t>(range.location),
        rows.begin() + static_cast<std::ptrdiff_t>(range.location + range.length));
    int total = 0;
    for (const CollapsibleView* row : inRange) {
        UFW_CHECK(row->fullHeight() > 0, "positive full height expected");
        UFW_CHECK(expand ? !row->isOpen() : row->isOpen(),
            expand ? "zero height expected" : "before collapsing, full height expected");
        total += row->fullHeight();
    }
    if (expand) {
        std::reverse(inRange.begin(), inRange.end());
    }
    // One row after the other, each for its share of the time: together linear.
    auto* sequence = new QSequentialAnimationGroup;
    int elapsed = 0;
    int opened = 0;
    for (CollapsibleView* row : inRange) {
        const int height = row->fullHeight();
        opened += height;
        // Each end is computed from the summed heights, so rounding errors do not add up and the
        // last step ends exactly at durationMs. Heights 30 and 60 in 100 ms give ends 33 and 100,
        // so the steps last 33 and 67 ms.
        const int end = durationMs * opened / total;
        auto* step = new QPropertyAnimation(row, "maximumHeight", sequence);
        step->setStartValue(expand ? 0 : height);
        step->setEndValue(expand ? height : 0);
        step->setDuration(end - elapsed);
        elapsed = end;
        sequence->addAnimation(step);
        // The steps run one after another, so a row waiting for its turn must already be held at
        // 0. It is shown because a layout leaves out hidden widgets.
        if (expand) {
            row->setMaximumHeight(0);
            row->show();
        }
    }
    // The steps move only maximumHeight; this brings each row's open state in line. It is
    // connected before run() adds its own handler, so it comes first when the sequence is run
    // directly.
    QObject::connect(sequence, &QAbstractAnimation::finished, sequence, [inRange, expand] {
        for (CollapsibleView* row : inRange) {
            row->setOpen(expand, false);
        }
    });
    return sequence;
}

bool RowsContainer::isAnimating() const
{
    return _animation && _animation->state() != QAbstractAnimation::Stopped;
}

void RowsContainer::finishAnimation()
{
    // A `done` may start the next animation: that one ends too.
    while (isAnimating()) {
        // Jumping to the end stops the animation and emits finished() within this call, so the
        // handler from run() has cleared _animation before the loop tests again.
        _animation->setCurrentTime(_animation->totalDuration());
    }
}

void RowsContainer::run(QAbstractAnimation* animation, Done after, Done done)
{
    // Stored before the start, because an animation of zero duration may finish inside start().
    _animation = animation;
    QObject::connect(
        animation, &QAbstractAnimation::finished, this, [this, after = std::move(after), done = std::move(done)] {
            // Cleared before the callbacks: `done` may start another animation, and clearing later
            // would lose the pointer to it.
            _animation = nullptr;
            after();
            if (done) {
                done();
            }
        });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ufw
