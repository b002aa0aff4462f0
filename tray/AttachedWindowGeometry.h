#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ufw {

// Geometry of the attached popup window, as plain arithmetic on rectangles and
// points in screen coordinates with the origin at the bottom-left and y growing
// upwards (the conversion from and to Qt's top-left coordinates happens in
// AttachedWindow only). Float fields and intermediate values that the window
// keeps in single precision stay single precision here, so results match to the
// last bit.

enum class AttachedSide : std::int32_t {
    Left = 0,
    Bottom = 1,
    Right = 2,
    Top = 3,
    LeftExtendingUp = 4,
    LeftExtendingDown = 5,
    RightExtendingUp = 6,
    RightExtendingDown = 7,
    TopExtendingLeft = 8,
    TopExtendingRight = 9,
    BottomExtendingLeft = 10,
    BottomExtendingRight = 11,
    Automatic = 12,
};

struct GeometryPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const GeometryPoint&, const GeometryPoint&) = default;
};

struct GeometrySize {
    double width = 0;
    double height = 0;
    friend bool operator==(const GeometrySize&, const GeometrySize&) = default;
};

struct GeometryRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    [[nodiscard]] double minX() const { return x; }
    [[nodiscard]] double maxX() const { return x + width; }
    [[nodiscard]] double minY() const { return y; }
    [[nodiscard]] double maxY() const { return y + height; }
    friend bool operator==(const GeometryRect&, const GeometryRect&) = default;
};

// One element of the outline. ArcThrough is a tangent arc from the current point
// past `point` (the corner) ending at `end`, radius `radius`.
struct OutlineElement {
    enum class Kind { MoveTo, LineTo, ArcThrough, Close };
    Kind kind = Kind::MoveTo;
    GeometryPoint point;
    GeometryPoint end;
    double radius = 0;
    friend bool operator==(const OutlineElement&, const OutlineElement&) = default;
};

// What the window learns from its screens at the time of a computation.
struct AttachedWindowScreens {
    // Visible frame of the parent window's screen, else of the main screen (empty
    // when there is none): limits the best-side choice.
    GeometryRect visibleFrame;
    // Frame of the parent window, if there is one (else the visible frame is used).
    std::optional<GeometryRect> parentWindowFrame;
    // Whole frame of the forced screen when set, else of the main screen: limits
    // the right edge of a window centred below its point.
    GeometryRect clampFrame;
};

// The edge of its screen a panel lies along.
enum class ScreenEdge { Top, Bottom, Left, Right };

// For a panel's rectangle: the screen edge its long side lies on (the nearer
// one of the two it could be).
[[nodiscard]] ScreenEdge panelEdge(const GeometryRect& panel, const GeometryRect& screen);

// Where a popup hangs from an icon in a panel along `edge`: the middle of the
// icon's side that faces away from the panel, and the side of that point the
// popup opens on (below the icon for a panel at the top, above it for one at the
// bottom, to its right for one on the left, to its left for one on the right).
// `hasArrow` is false where the icon's own spot is unknown: an arrow would point
// where no icon may be.
struct PanelPopupPlacement {
    GeometryPoint point;
    AttachedSide side = AttachedSide::Bottom;
    bool hasArrow = true;
    friend bool operator==(const PanelPopupPlacement&, const PanelPopupPlacement&) = default;
};
[[nodiscard]] PanelPopupPlacement placementAwayFromPanel(const GeometryRect& icon, ScreenEdge edge);

// Where a popup goes when only the icon's panel is known (a StatusNotifierItem
// host tells no geometry): beside the panel's inner edge at the end where panels
// keep their status icons (the right end of a horizontal panel, the bottom end of
// a vertical one), extending away from that end, without an arrow.
[[nodiscard]] PanelPopupPlacement placementAtPanelEnd(const GeometryRect& panel, const GeometryRect& screen);

// The panel a work area implies (the strip of the screen it leaves out along one
// edge, the widest such strip when there are several); nothing when the work area
// is the whole screen.
[[nodiscard]] std::optional<GeometryRect> panelFromWorkArea(const GeometryRect& screen, const GeometryRect& workArea);

// `frame` moved by the least amount that puts it wholly on `screen` (its top
// left corner on the screen when it is larger).
[[nodiscard]] GeometryRect frameMovedOntoScreen(const GeometryRect& frame, const GeometryRect& screen);

// What a setter asks the window to do afterwards.
enum class AttachedWindowUpdate { None, RepaintBackground, Redisplay };

class AttachedWindowGeometry {
public:
    // `point` in screen coordinates. A side of Automatic is resolved by the
    // best-side rule against `screens`.
    AttachedWindowGeometry(GeometrySize viewSize, GeometryPoint point, AttachedSide side, float distance,
        const AttachedWindowScreens& screens);

    // Stores the point and side unchanged (Automatic is not resolved here) and
    // recomputes the frame.
    void setPoint(GeometryPoint point, AttachedSide side, const AttachedWindowScreens& screens);
    // Recomputes the frame for the current point, side and view size.
    void update(GeometrySize viewSize, const AttachedWindowScreens& screens);

    // Keeps a window on one of the four plain sides on `screen`: when its frame
    // would leave the screen, the side becomes the variant of the same side that
    // extends the other way along the edge (Top near the right edge of the
    // screen: TopExtendingLeft), if that fits. Other sides stay as they are.
    void fitSideOnScreen(const GeometryRect& screen, const AttachedWindowScreens& screens);

    [[nodiscard]] static AttachedSide bestSide(GeometryPoint point, GeometrySize paddedViewSize, float distance,
        float arrowHeight, float arrowInset, const AttachedWindowScreens& screens);

    [[nodiscard]] float arrowInset() const;
    [[nodiscard]] GeometrySize paddedViewSize() const;
    [[nodiscard]] GeometryRect frame() const { return _frame; }
    // The view's frame inside the window (window coordinates, bottom-left origin).
    [[nodiscard]] GeometryRect viewFrame() const { return _viewFrame; }
    [[nodiscard]] AttachedSide side() const { return _side; }
    [[nodiscard]] GeometryPoint point() const { return _point; }
    [[nodiscard]] float distance() const { return _distance; }

    // The outline in window coordinates, clockwise from the top-left corner. The
    // arrow sits at its default place on its edge while that points at the point;
    // where the window was moved (moveOntoScreen) or the point lies near the
    // window's end, it points at the point all the same, its base clear of the
    // rounded corners (the corner beside it square when it must be).
    [[nodiscard]] std::vector<OutlineElement> backgroundPath() const;
    // The arrow's tip in window coordinates; nothing without an arrow.
    [[nodiscard]] std::optional<GeometryPoint> arrowTip() const;

    // Moves the frame by the least amount that puts it wholly on `screen`; the
    // arrow keeps pointing at the point.
    void moveOntoScreen(const GeometryRect& screen);

    // Appearance with the setters' clamps (they use the view frame of the last
    // geometry step). Booleans also pass as floats: truncated towards zero.
    [[nodiscard]] float borderWidth() const { return _borderWidth; }
    [[nodiscard]] float viewMargin() const { return _viewMargin; }
    [[nodiscard]] float arrowBaseWidth() const { return _arrowBaseWidth; }
    [[nodiscard]] float arrowHeight() const { return _arrowHeight; }
    [[nodiscard]] bool hasArrow() const { return _hasArrow; }
    [[nodiscard]] float cornerRadius() const { return _cornerRadius; }
    [[nodiscard]] bool drawsRoundCornerBesideArrow() const { return _drawsRoundCornerBesideArrow; }

    AttachedWindowUpdate setBorderWidth(float value);
    AttachedWindowUpdate setViewMargin(float value);
    AttachedWindowUpdate setCornerRadius(float value);
    AttachedWindowUpdate setArrowBaseWidth(float value);
    AttachedWindowUpdate setArrowHeight(float value);
    AttachedWindowUpdate setHasArrow(float value);
    AttachedWindowUpdate setDrawsRoundCornerBesideArrow(float value);

    // Scale factor of the main screen; Qt applies device pixel ratios itself.
    static constexpr double kScaleFactor = 1.0;

private:
    void computeFrame(const AttachedWindowScreens& screens);
    void appendArrow(std::vector<OutlineElement>& path, GeometryPoint from, double tipAlong) const;

    float _borderWidth = 2.0F;
    float _viewMargin = 2.0F;
    float _arrowBaseWidth = 20.0F;
    float _arrowHeight = 16.0F;
    bool _hasArrow = true;
    float _cornerRadius = 8.0F;
    bool _drawsRoundCornerBesideArrow = true;

    GeometrySize _viewSize;
    GeometryPoint _point;
    AttachedSide _side = AttachedSide::Bottom;
    float _distance = 0;
    GeometryRect _viewFrame;
    GeometryRect _frame;
};

} // namespace ufw
