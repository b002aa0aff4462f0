#include "AttachedWindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ufw {

namespace {

constexpr double s = AttachedWindowGeometry::kScaleFactor;

[[nodiscard]] bool isHorizontal(AttachedSide side)
{
    switch (side) {
    case AttachedSide::Left:
    case AttachedSide::Right:
    case AttachedSide::LeftExtendingUp:
    case AttachedSide::LeftExtendingDown:
    case AttachedSide::RightExtendingUp:
    case AttachedSide::RightExtendingDown:
        return true;
    default:
        return false;
    }
}

[[nodiscard]] bool isVertical(AttachedSide side)
{
    switch (side) {
    case AttachedSide::Bottom:
    case AttachedSide::Top:
    case AttachedSide::TopExtendingLeft:
    case AttachedSide::TopExtendingRight:
    case AttachedSide::BottomExtendingLeft:
    case AttachedSide::BottomExtendingRight:
        return true;
    default:
        return false;
    }
}

[[nodiscard]] bool isOneOf(AttachedSide side, std::initializer_list<AttachedSide> sides)
{
    return std::find(sides.begin(), sides.end(), side) != sides.end();
}

[[nodiscard]] bool truncatesToTrue(float value)
{
    return std::trunc(value) != 0.0F;
}

} // namespace

AttachedWindowGeometry::AttachedWindowGeometry(
    GeometrySize viewSize, GeometryPoint point, AttachedSide side, float distance, const AttachedWindowScreens& screens)
    : _viewSize(viewSize)
    , _point(point)
    , _side(side)
    , _distance(distance)
{
    if (_side == AttachedSide::Automatic) {
        _side = bestSide(_point, paddedViewSize(), _distance, _arrowHeight, arrowInset(), screens);
    }
    computeFrame(screens);
}

void AttachedWindowGeometry::setPoint(GeometryPoint point, AttachedSide side, const AttachedWindowScreens& screens)
{
    _point = point;
    _side = side;
    computeFrame(screens);
}

void AttachedWindowGeometry::update(GeometrySize viewSize, const AttachedWindowScreens& screens)
{
    _viewSize = viewSize;
    computeFrame(screens);
}

void AttachedWindowGeometry::fitSideOnScreen(const GeometryRect& screen, const AttachedWindowScreens& screens)
{
    const auto fits = [&screen](const GeometryRect& frame) {
        return frame.minX() >= screen.minX() && frame.maxX() <= screen.maxX() && frame.minY() >= screen.minY()
            && frame.maxY() <= screen.maxY();
    };
    if (screen.width <= 0 || screen.height <= 0 || fits(_frame)) {
        return;
    }
    AttachedSide variants[2] = { _side, _side };
    switch (_side) {
    case AttachedSide::Top:
        variants[0] = AttachedSide::TopExtendingLeft;
        variants[1] = AttachedSide::TopExtendingRight;
        break;
    case AttachedSide::Bottom:
        variants[0] = AttachedSide::BottomExtendingLeft;
        variants[1] = AttachedSide::BottomExtendingRight;
        break;
    case AttachedSide::Left:
        variants[0] = AttachedSide::LeftExtendingUp;
        variants[1] = AttachedSide::LeftExtendingDown;
        break;
    case AttachedSide::Right:
        variants[0] = AttachedSide::RightExtendingUp;
        variants[1] = AttachedSide::RightExtendingDown;
        break;
    default:
        return;
    }
    // The first variant that fits; else the side that needs the least moving
    // onto the screen, so that the arrow stays nearest to its point.
    const auto moveNeeded = [&screen](const GeometryRect& frame) {
        const GeometryRect moved = frameMovedOntoScreen(frame, screen);
        return std::abs(moved.x - frame.x) + std::abs(moved.y - frame.y);
    };
    AttachedSide best = _side;
    double bestMove = moveNeeded(_frame);
    for (const AttachedSide variant : variants) {
        _side = variant;
        computeFrame(screens);
        if (fits(_frame)) {
            return;
        }
        if (const double move = moveNeeded(_frame); move < bestMove) {
            best = variant;
            bestMove = move;
        }
    }
    _side = best;
    computeFrame(screens);
}

ScreenEdge panelEdge(const GeometryRect& panel, const GeometryRect& screen)
{
    if (panel.width >= panel.height) {
        return screen.maxY() - panel.maxY() <= panel.minY() - screen.minY() ? ScreenEdge::Top : ScreenEdge::Bottom;
    }
    return panel.minX() - screen.minX() <= screen.maxX() - panel.maxX() ? ScreenEdge::Left : ScreenEdge::Right;
}

PanelPopupPlacement placementAwayFromPanel(const GeometryRect& icon, ScreenEdge edge)
{
    const double midX = icon.x + icon.width * 0.5;
    const double midY = icon.y + icon.height * 0.5;
    switch (edge) {
    case ScreenEdge::Top:
        return { { midX, icon.minY() }, AttachedSide::Bottom };
    case ScreenEdge::Bottom:
        return { { midX, icon.maxY() }, AttachedSide::Top };
    case ScreenEdge::Left:
        return { { icon.maxX(), midY }, AttachedSide::Right };
    case ScreenEdge::Right:
        return { { icon.minX(), midY }, AttachedSide::Left };
    }
    return { { midX, icon.minY() }, AttachedSide::Bottom };
}

PanelPopupPlacement placementAtPanelEnd(const GeometryRect& panel, const GeometryRect& screen)
{
    // The extending sides hang the window from the point with the arrow's inset
    // (half the arrow and the corner): this far from the end, the window ends a
    // few points before the panel's end.
    constexpr double kFromEnd = 22.0;
    switch (panelEdge(panel, screen)) {
    case ScreenEdge::Top:
        return { { panel.maxX() - kFromEnd, panel.minY() }, AttachedSide::BottomExtendingLeft, false };
    case ScreenEdge::Bottom:
        return { { panel.maxX() - kFromEnd, panel.maxY() }, AttachedSide::TopExtendingLeft, false };
    case ScreenEdge::Left:
        return { { panel.maxX(), panel.minY() + kFromEnd }, AttachedSide::RightExtendingUp, false };
    case ScreenEdge::Right:
        return { { panel.minX(), panel.minY() + kFromEnd }, AttachedSide::LeftExtendingUp, false };
    }
    return { { panel.maxX() - kFromEnd, panel.minY() }, AttachedSide::BottomExtendingLeft, false };
}

std::optional<GeometryRect> panelFromWorkArea(const GeometryRect& screen, const GeometryRect& workArea)
{
    if (workArea.width <= 0 || workArea.height <= 0) {
        return std::nullopt;
    }
    // Bottom-left coordinates: the top strip lies above workArea.maxY().
    const GeometryRect strips[] = {
        { screen.minX(), workArea.maxY(), screen.width, screen.maxY() - workArea.maxY() },
        { screen.minX(), screen.minY(), screen.width, workArea.minY() - screen.minY() },
        { screen.minX(), screen.minY(), workArea.minX() - screen.minX(), screen.height },
        { workArea.maxX(), screen.minY(), screen.maxX() - workArea.maxX(), screen.height },
    };
    std::optional<GeometryRect> widest;
    for (const GeometryRect& strip : strips) {
        const double thickness = std::min(strip.width, strip.height);
        if (thickness >= 1.0 && (!widest || thickness > std::min(widest->width, widest->height))) {
            widest = strip;
        }
    }
    return widest;
}

GeometryRect frameMovedOntoScreen(const GeometryRect& frame, const GeometryRect& screen)
{
    GeometryRect moved = frame;
    if (moved.maxX() > screen.maxX()) {
        moved.x = screen.maxX() - moved.width;
    }
    if (moved.minX() < screen.minX()) {
        moved.x = screen.minX();
    }
    // Bottom-left coordinates: the top edge is maxY.
    if (moved.minY() < screen.minY()) {
        moved.y = screen.minY();
    }
    if (moved.maxY() > screen.maxY()) {
        moved.y = screen.maxY() - moved.height;
    }
    return moved;
}

float AttachedWindowGeometry::arrowInset() const
{
    const float cornerPart = _drawsRoundCornerBesideArrow ? _cornerRadius : 0.0F;
    return static_cast<float>(s * static_cast<double>(_arrowBaseWidth * 0.5F + cornerPart));
}

GeometrySize AttachedWindowGeometry::paddedViewSize() const
{
    const double margin = static_cast<double>(_viewMargin) * s;
    return { _viewSize.width + 2 * margin, _viewSize.height + 2 * margin };
}

namespace {

// The first side, in the order below, right, left, above, on which the padded view
// and its arrow fit on the screen; below when none does.
AttachedSide sideThatFits(GeometryPoint p, double w, double h, double a, const GeometryRect& screen)
{
    if (p.y - h - a >= screen.minY()) {
        return AttachedSide::Bottom;
    }
    if (p.x + w + a < screen.maxX()) {
        return AttachedSide::Right;
    }
    if (p.x - w - a >= screen.minX()) {
        return AttachedSide::Left;
    }
    if (p.y + h + a < screen.maxY()) {
        return AttachedSide::Top;
    }
    return AttachedSide::Bottom;
}

// A side left or right of the point, turned to extend up or down when the view
// centred on the point would cross the parent frame and the extended view fits.
AttachedSide extendedVertically(
    AttachedSide side, GeometryPoint p, double h, double inset, const GeometryRect& frame, const GeometryRect& screen)
{
    const bool left = side == AttachedSide::Left;
    const auto hh = static_cast<double>(static_cast<float>(h * 0.5));
    if (p.y - hh < frame.minY() && p.y + h - inset < screen.maxY()) {
        return left ? AttachedSide::LeftExtendingUp : AttachedSide::RightExtendingUp;
    }
    if (p.y - hh >= frame.minY() && p.y + hh >= frame.maxY() && p.y - h + inset >= screen.minY()) {
        return left ? AttachedSide::LeftExtendingDown : AttachedSide::RightExtendingDown;
    }
    return side;
}

// The same for a side below or above the point, extending left or right.
AttachedSide extendedHorizontally(
    AttachedSide side, GeometryPoint p, double w, double inset, const GeometryRect& frame, const GeometryRect& screen)
{
    const bool below = side == AttachedSide::Bottom;
    const auto hw = static_cast<double>(static_cast<float>(w * 0.5));
    if (p.x - hw < frame.minX() && p.x + w - inset < screen.maxX()) {
        return below ? AttachedSide::BottomExtendingRight : AttachedSide::TopExtendingRight;
    }
    if (p.x - hw >= frame.minX() && p.x + hw >= frame.maxX() && p.x - w + inset >= screen.minX()) {
        return below ? AttachedSide::BottomExtendingLeft : AttachedSide::TopExtendingLeft;
    }
    return side;
}

} // namespace

AttachedSide AttachedWindowGeometry::bestSide(GeometryPoint p, GeometrySize padded, float distance, float arrowHeight,
    float ai, const AttachedWindowScreens& screens)
{
    const GeometryRect& screen = screens.visibleFrame;
    const auto a = static_cast<double>(static_cast<float>(distance + arrowHeight * s));
    const AttachedSide side = sideThatFits(p, padded.width, padded.height, a, screen);
    const GeometryRect frame = screens.parentWindowFrame.value_or(screen);
    const auto inset = static_cast<double>(ai);
    if (side == AttachedSide::Left || side == AttachedSide::Right) {
        return extendedVertically(side, p, padded.height, inset, frame, screen);
    }
    return extendedHorizontally(side, p, padded.width, inset, frame, screen);
}

void AttachedWindowGeometry::computeFrame(const AttachedWindowScreens& screens)
{
    const double margin = static_cast<double>(_viewMargin) * s;
    const double arrowRoom = static_cast<double>(_arrowHeight) * s;
    _viewFrame = { margin, margin, _viewSize.width, _viewSize.height };

    GeometrySize size = paddedViewSize();
    if (isHorizontal(_side)) {
        size.width += arrowRoom;
    } else if (isVertical(_side)) {
        size.height += arrowRoom;
    }
    if (isOneOf(_side, { AttachedSide::Right, AttachedSide::RightExtendingUp, AttachedSide::RightExtendingDown })) {
        _viewFrame.x += arrowRoom;
    } else if (isOneOf(_side, { AttachedSide::Top, AttachedSide::TopExtendingLeft, AttachedSide::TopExtendingRight })) {
        _viewFrame.y += arrowRoom;
    }

    const GeometryPoint p = _point;
    const double w = size.width;
    const double h = size.height;
    const auto hw = static_cast<double>(static_cast<float>(w * 0.5));
    const auto hh = static_cast<double>(static_cast<float>(h * 0.5));
    const auto d = static_cast<double>(_distance);
    const auto ai = static_cast<double>(arrowInset());

    GeometryPoint origin;
    switch (_side) {
    case AttachedSide::Left:
        origin = { p.x - w - d, p.y - hh };
        break;
    case AttachedSide::Bottom: {
        origin = { p.x - hw, p.y - h - d };
        const double excess = origin.x + w - screens.clampFrame.maxX();
        if (excess > 0) {
            origin.x -= excess;
        }
        break;
    }
    case AttachedSide::Right:
        origin = { p.x + d, p.y - hh };
        break;
    case AttachedSide::Top:
        origin = { p.x - hw, p.y + d };
        break;
    case AttachedSide::LeftExtendingUp:
        origin = { p.x - w - d, p.y - ai };
        break;
    case AttachedSide::LeftExtendingDown:
        origin = { p.x - w - d, p.y - h + ai };
        break;
    case AttachedSide::RightExtendingUp:
        origin = { p.x + d, p.y - ai };
        break;
    case AttachedSide::RightExtendingDown:
        origin = { p.x + d, p.y - h + ai };
        break;
    case AttachedSide::TopExtendingLeft:
        origin = { p.x - w + ai, p.y + d };
        break;
    case AttachedSide::TopExtendingRight:
        origin = { p.x - ai, p.y + d };
        break;
    case AttachedSide::BottomExtendingLeft:
        origin = { p.x - w + ai, p.y - h - d };
        break;
    case AttachedSide::BottomExtendingRight:
        origin = { p.x - ai, p.y - h - d };
        break;
    case AttachedSide::Automatic:
    default:
        origin = p;
        break;
    }
    _frame = { origin.x, origin.y, w, h };
}

void AttachedWindowGeometry::appendArrow(std::vector<OutlineElement>& path, GeometryPoint from, double tipAlong) const
{
    if (!_hasArrow) {
        return;
    }
    const auto aw = static_cast<double>(static_cast<float>(_arrowBaseWidth * s));
    const auto h = static_cast<double>(static_cast<float>(_arrowHeight * s));
    const double x = from.x;
    const double y = from.y;
    // `tipAlong` is the tip's coordinate along the edge (the base's middle unless
    // the base had to stop short of the point).
    GeometryPoint tip;
    GeometryPoint end;
    if (isOneOf(
            _side, { AttachedSide::Bottom, AttachedSide::BottomExtendingLeft, AttachedSide::BottomExtendingRight })) {
        tip = { tipAlong, y + h };
        end = { x + aw, y };
    } else if (isOneOf(_side, { AttachedSide::Left, AttachedSide::LeftExtendingUp, AttachedSide::LeftExtendingDown })) {
        tip = { x + h, tipAlong };
        end = { x, y - aw };
    } else if (isOneOf(_side, { AttachedSide::Top, AttachedSide::TopExtendingLeft, AttachedSide::TopExtendingRight })) {
        tip = { tipAlong, y - h };
        end = { x - aw, y };
    } else {
        tip = { x - h, tipAlong };
        end = { x, y + aw };
    }
    path.push_back({ OutlineElement::Kind::LineTo, tip, {}, 0 });
    path.push_back({ OutlineElement::Kind::LineTo, end, {}, 0 });
}

namespace {

enum class ArrowEdge { None, Top, Right, Bottom, Left };

ArrowEdge arrowEdgeOf(AttachedSide side)
{
    switch (side) {
    case AttachedSide::Bottom:
    case AttachedSide::BottomExtendingLeft:
    case AttachedSide::BottomExtendingRight:
        return ArrowEdge::Top;
    case AttachedSide::Left:
    case AttachedSide::LeftExtendingUp:
    case AttachedSide::LeftExtendingDown:
        return ArrowEdge::Right;
    case AttachedSide::Top:
    case AttachedSide::TopExtendingLeft:
    case AttachedSide::TopExtendingRight:
        return ArrowEdge::Bottom;
    case AttachedSide::Right:
    case AttachedSide::RightExtendingUp:
    case AttachedSide::RightExtendingDown:
        return ArrowEdge::Left;
    default:
        return ArrowEdge::None;
    }
}

// The arrow along its edge, in increasing coordinates: the lower end of its base,
// its tip, and whether the corner at the lower or the upper end must be square.
struct ArrowSpot {
    double baseMin = 0;
    double tip = 0;
    bool squareLow = false;
    bool squareHigh = false;
};

// The specified spot (`specMin`) while its tip is at the point (`target`, within a
// point and a half) and its base clear of the corners. Otherwise (the window was
// moved onto the screen, the point is near its end): the tip at the point, the base
// centred on it as far as the edge allows, the corner beside it square where the
// base would run into its arc, and the tip leaning over a base that stops at the
// edge's end where the point lies beyond.
ArrowSpot arrowSpot(double specMin, double aw, double target, double low, double high, double edgeMin, double edgeMax)
{
    constexpr double kTolerance = 1.5;
    const double specTip = specMin + aw * 0.5;
    if (std::abs(specTip - target) <= kTolerance && specMin >= low && specMin + aw <= high) {
        return { specMin, specTip, false, false };
    }
    const double wanted = target - aw * 0.5;
    ArrowSpot spot;
    spot.squareLow = wanted < low;
    spot.squareHigh = wanted + aw > high;
    const double from = spot.squareLow ? edgeMin : low;
    const double to = spot.squareHigh ? edgeMax : high;
    spot.baseMin = std::clamp(wanted, from, std::max(from, to - aw));
    spot.tip = std::clamp(target, edgeMin, edgeMax);
    return spot;
}

} // namespace

namespace {

// The outline's box on whole coordinates, and which of its corners are rounded.
struct OutlineBox {
    double minX = 0;
    double midX = 0;
    double maxX = 0;
    double minY = 0;
    double midY = 0;
    double maxY = 0;
};

struct Corners {
    bool topLeft = false;
    bool topRight = false;
    bool bottomRight = false;
    bool bottomLeft = false;
};

// The straight part of each edge, between its corners' arcs.
struct EdgeSpans {
    double topStart, topEnd, rightStart, rightEnd, bottomStart, bottomEnd, leftStart, leftEnd;
};

EdgeSpans edgeSpans(const OutlineBox& b, const Corners& c, double r)
{
    return { c.topLeft ? b.minX + r : b.minX, c.topRight ? b.maxX - r : b.maxX, c.topRight ? b.maxY - r : b.maxY,
        c.bottomRight ? b.minY + r : b.minY, c.bottomRight ? b.maxX - r : b.maxX, c.bottomLeft ? b.minX + r : b.minX,
        c.bottomLeft ? b.minY + r : b.minY, c.topLeft ? b.maxY - r : b.maxY };
}

// Where the arrow's base starts on its edge by default (in the path's
// direction): centred for the plain sides (below: moved towards the attachment
// point), at the edge's end or start for the extending ones.
double defaultArrowStart(
    AttachedSide side, ArrowEdge edge, const OutlineBox& b, const EdgeSpans& e, double aw, double attachmentX)
{
    const double haw = aw * 0.5;
    switch (edge) {
    case ArrowEdge::Top:
        if (side == AttachedSide::Bottom) {
            return (b.midX - haw) + std::max(0.0, attachmentX - b.midX);
        }
        return side == AttachedSide::BottomExtendingLeft ? e.topEnd - aw : e.topStart;
    case ArrowEdge::Right:
        if (side == AttachedSide::Left) {
            return b.midY + haw;
        }
        return side == AttachedSide::LeftExtendingUp ? e.rightEnd + aw : e.rightStart;
    case ArrowEdge::Bottom:
        if (side == AttachedSide::Top) {
            return b.midX + haw;
        }
        return side == AttachedSide::TopExtendingRight ? e.bottomEnd + aw : e.bottomStart;
    case ArrowEdge::Left:
        if (side == AttachedSide::Right) {
            return b.midY - haw;
        }
        return side == AttachedSide::RightExtendingDown ? e.leftEnd - aw : e.leftStart;
    case ArrowEdge::None:
        break;
    }
    return 0;
}

// The arrow on its edge, pointing at `point` (window coordinates): its start in
// the path's direction and its tip along the edge; squares the corners it needs.
std::pair<double, double> placedArrow(
    ArrowEdge edge, double defaultStart, double aw, GeometryPoint point, const OutlineBox& b, Corners& c, double r)
{
    const EdgeSpans e = edgeSpans(b, c, r);
    ArrowSpot spot;
    switch (edge) {
    case ArrowEdge::Top:
        spot = arrowSpot(defaultStart, aw, point.x, e.topStart, e.topEnd, b.minX, b.maxX);
        c.topLeft = c.topLeft && !spot.squareLow;
        c.topRight = c.topRight && !spot.squareHigh;
        return { spot.baseMin, spot.tip };
    case ArrowEdge::Right:
        spot = arrowSpot(defaultStart - aw, aw, point.y, e.rightEnd, e.rightStart, b.minY, b.maxY);
        c.bottomRight = c.bottomRight && !spot.squareLow;
        c.topRight = c.topRight && !spot.squareHigh;
        return { spot.baseMin + aw, spot.tip };
    case ArrowEdge::Bottom:
        spot = arrowSpot(defaultStart - aw, aw, point.x, e.bottomEnd, e.bottomStart, b.minX, b.maxX);
        c.bottomLeft = c.bottomLeft && !spot.squareLow;
        c.bottomRight = c.bottomRight && !spot.squareHigh;
        return { spot.baseMin + aw, spot.tip };
    case ArrowEdge::Left:
        spot = arrowSpot(defaultStart, aw, point.y, e.leftStart, e.leftEnd, b.minY, b.maxY);
        c.bottomLeft = c.bottomLeft && !spot.squareLow;
        c.topLeft = c.topLeft && !spot.squareHigh;
        return { spot.baseMin, spot.tip };
    case ArrowEdge::None:
        break;
    }
    return { defaultStart, 0 };
}

} // namespace

std::vector<OutlineElement> AttachedWindowGeometry::backgroundPath() const
{
    const auto r = static_cast<float>(_cornerRadius * s);
    const auto aw = static_cast<float>(_arrowBaseWidth * s);
    const double margin = static_cast<double>(_viewMargin) * s;
    const GeometryRect box { _viewFrame.x - margin, _viewFrame.y - margin, _viewFrame.width + 2 * margin,
        _viewFrame.height + 2 * margin };

    // Each straight edge lies on a whole coordinate half a point or more inside the box.
    const OutlineBox b { std::ceil(static_cast<float>(box.minX() * s + 0.5)),
        static_cast<float>((box.minX() + box.width * 0.5) * s), std::floor(static_cast<float>(box.maxX() * s - 0.5)),
        std::ceil(static_cast<float>(box.minY() * s + 0.5)), static_cast<float>((box.minY() + box.height * 0.5) * s),
        std::floor(static_cast<float>(box.maxY() * s - 0.5)) };

    auto arrowAtCorner = [this](std::initializer_list<AttachedSide> sides) { return isOneOf(_side, sides); };
    auto rounded = [&](bool arrowHere) { return r > 0 && (_drawsRoundCornerBesideArrow || !arrowHere); };
    Corners c { rounded(arrowAtCorner({ AttachedSide::RightExtendingDown, AttachedSide::BottomExtendingRight })),
        rounded(arrowAtCorner({ AttachedSide::LeftExtendingDown, AttachedSide::BottomExtendingLeft })),
        rounded(arrowAtCorner({ AttachedSide::LeftExtendingUp, AttachedSide::TopExtendingLeft })),
        rounded(arrowAtCorner({ AttachedSide::RightExtendingUp, AttachedSide::TopExtendingRight })) };

    const auto R = static_cast<double>(r);
    const auto AW = static_cast<double>(aw);
    const ArrowEdge edge = _hasArrow ? arrowEdgeOf(_side) : ArrowEdge::None;
    const double defaultStart = defaultArrowStart(_side, edge, b, edgeSpans(b, c, R), AW, _point.x - _frame.x);
    // The arrow points at the point, wherever the window had to go.
    const std::pair<double, double> arrow
        = placedArrow(edge, defaultStart, AW, { _point.x - _frame.x, _point.y - _frame.y }, b, c, R);
    const double arrowStart = arrow.first;
    const double arrowTip = arrow.second;
    const EdgeSpans e = edgeSpans(b, c, R);

    std::vector<OutlineElement> path;
    auto lineTo = [&path](double x, double y) { path.push_back({ OutlineElement::Kind::LineTo, { x, y }, {}, 0 }); };
    auto arc = [&path, R](GeometryPoint corner, GeometryPoint end) {
        path.push_back({ OutlineElement::Kind::ArcThrough, corner, end, R });
    };
    auto arrowAt = [&](ArrowEdge here, GeometryPoint start) {
        if (edge == here) {
            lineTo(start.x, start.y);
            appendArrow(path, start, arrowTip);
        }
    };

    // Top edge, rightwards; right edge, downwards; bottom edge, leftwards; left
    // edge, upwards; each with its arrow and then the next corner.
    path.push_back({ OutlineElement::Kind::MoveTo, { e.topStart, b.maxY }, {}, 0 });
    arrowAt(ArrowEdge::Top, { arrowStart, b.maxY });
    lineTo(e.topEnd, b.maxY);
    if (c.topRight) {
        arc({ b.maxX, b.maxY }, { b.maxX, b.maxY - R });
    }
    arrowAt(ArrowEdge::Right, { b.maxX, arrowStart });
    lineTo(b.maxX, e.rightEnd);
    if (c.bottomRight) {
        arc({ b.maxX, b.minY }, { b.maxX - R, b.minY });
    }
    arrowAt(ArrowEdge::Bottom, { arrowStart, b.minY });
    lineTo(e.bottomEnd, b.minY);
    if (c.bottomLeft) {
        arc({ b.minX, b.minY }, { b.minX, b.minY + R });
    }
    arrowAt(ArrowEdge::Left, { b.minX, arrowStart });
    lineTo(b.minX, e.leftEnd);
    if (c.topLeft) {
        arc({ b.minX, b.maxY }, { b.minX + R, b.maxY });
    }
    path.push_back({ OutlineElement::Kind::Close, {}, {}, 0 });
    return path;
}

std::optional<GeometryPoint> AttachedWindowGeometry::arrowTip() const
{
    if (!_hasArrow || arrowEdgeOf(_side) == ArrowEdge::None) {
        return std::nullopt;
    }
    // The one vertex outside the outline's box.
    const double margin = static_cast<double>(_viewMargin) * s;
    const GeometryRect box { _viewFrame.x - margin, _viewFrame.y - margin, _viewFrame.width + 2 * margin,
        _viewFrame.height + 2 * margin };
    for (const OutlineElement& element : backgroundPath()) {
        const GeometryPoint p = element.point;
        if (element.kind == OutlineElement::Kind::LineTo
            && (p.x < box.minX() || p.x > box.maxX() || p.y < box.minY() || p.y > box.maxY())) {
            return p;
        }
    }
    return std::nullopt;
}

void AttachedWindowGeometry::moveOntoScreen(const GeometryRect& screen)
{
    _frame = frameMovedOntoScreen(_frame, screen);
}

AttachedWindowUpdate AttachedWindowGeometry::setBorderWidth(float value)
{
    if (value == _borderWidth) {
        return AttachedWindowUpdate::None;
    }
    _borderWidth = std::min(value, _viewMargin);
    return AttachedWindowUpdate::RepaintBackground;
}

AttachedWindowUpdate AttachedWindowGeometry::setViewMargin(float value)
{
    if (value == _viewMargin) {
        return AttachedWindowUpdate::None;
    }
    _viewMargin = std::max(0.0F, value);
    return setCornerRadius(_cornerRadius);
}

AttachedWindowUpdate AttachedWindowGeometry::setCornerRadius(float value)
{
    const double shorterSide = std::min(_viewFrame.width, _viewFrame.height);
    const double limit
        = (shorterSide + 2 * static_cast<double>(_viewMargin) - static_cast<double>(_arrowBaseWidth)) * 0.5;
    _cornerRadius = static_cast<float>(std::max(0.0, std::min(static_cast<double>(value), limit)));
    return setArrowBaseWidth(_arrowBaseWidth);
}

AttachedWindowUpdate AttachedWindowGeometry::setArrowBaseWidth(float value)
{
    const double shorterSide = std::min(_viewFrame.width, _viewFrame.height);
    double limit = shorterSide + 2 * static_cast<double>(_viewMargin) - static_cast<double>(_cornerRadius);
    if (_drawsRoundCornerBesideArrow) {
        limit -= static_cast<double>(_cornerRadius);
    }
    _arrowBaseWidth = static_cast<float>(std::min(static_cast<double>(value), limit));
    return AttachedWindowUpdate::Redisplay;
}

AttachedWindowUpdate AttachedWindowGeometry::setArrowHeight(float value)
{
    if (value == _arrowHeight) {
        return AttachedWindowUpdate::None;
    }
    _arrowHeight = value;
    return AttachedWindowUpdate::Redisplay;
}

AttachedWindowUpdate AttachedWindowGeometry::setHasArrow(float value)
{
    const bool hasArrow = truncatesToTrue(value);
    if (hasArrow == _hasArrow) {
        return AttachedWindowUpdate::None;
    }
    _hasArrow = hasArrow;
    return AttachedWindowUpdate::RepaintBackground;
}

AttachedWindowUpdate AttachedWindowGeometry::setDrawsRoundCornerBesideArrow(float value)
{
    const bool draws = truncatesToTrue(value);
    if (draws == _drawsRoundCornerBesideArrow) {
        return AttachedWindowUpdate::None;
    }
    _drawsRoundCornerBesideArrow = draws;
    return AttachedWindowUpdate::Redisplay;
}

} // namespace ufw
