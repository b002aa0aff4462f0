#!/usr/bin/env python3
"""Writes the lock artwork of the tray icon as SVG files into images/.

The pictures are drawn here as code so that every animation frame shares one
geometry: the lock is an 18 x 18 point picture (body, shackle, keyhole).

  lock-progress-NN          monochrome (black) template frames: the keyhole turns
                            a full circle, frame 00 is the resting lock
  lock-progress-inverse-NN  the same frames in white, for the highlighted icon
  lock-done-NN              in colour: the lock open with a tick (frame 00), then
                            the shackle closes and the tick gives way to the keyhole
  lock-error                in colour: a red lock with an exclamation mark
  question, white-document  small pictures of the preferences window
  icons/org.unfogwinder.Unfogwinder.svg   the application icon
  mimetypes/application-x-fogwound.svg   the icon of .fogwound files (not embedded)
Run it again after changing a shape; the output is committed.
"""
import math
import pathlib
import re

OUT = pathlib.Path(__file__).resolve().parent / "images"
PROGRESS_FRAMES = 12
DONE_FRAMES = 10

BODY = (2.5, 8.0, 13.0, 9.5, 2.0)  # x, y, width, height, corner radius
KEY_CENTRE = (9.0, 12.0)


def svg(content: str) -> str:
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 18 18">\n'
            f'{content}</svg>\n')


def shackle(opening: float, colour: str, opacity: float = 1.0) -> str:
    """The shackle; `opening` lifts the end of its left leg out of the body (open lock)."""
    return (f'  <path d="M5 {8.0 - opening:.2f} V5.50 A4 4 0 0 1 13 5.50 V8.5" fill="none" '
            f'stroke="{colour}" stroke-opacity="{opacity:.3f}" stroke-width="2" stroke-linecap="round"/>\n')


def body_rect_path() -> str:
    x, y, w, h, r = BODY
    return (f"M{x + r} {y} H{x + w - r} A{r} {r} 0 0 1 {x + w} {y + r} V{y + h - r} "
            f"A{r} {r} 0 0 1 {x + w - r} {y + h} H{x + r} A{r} {r} 0 0 1 {x} {y + h - r} "
            f"V{y + r} A{r} {r} 0 0 1 {x + r} {y} Z")


def keyhole_path(angle_degrees: float) -> str:
    """One contour: a round head with a slot below it, turned about the head's centre."""
    cx, cy = KEY_CENTRE
    a = math.radians(angle_degrees)

    def turn(px: float, py: float) -> str:
        dx, dy = px - cx, py - cy
        return f"{cx + dx * math.cos(a) - dy * math.sin(a):.3f} {cy + dx * math.sin(a) + dy * math.cos(a):.3f}"

    head = 1.7
    slot_half = 0.75
    slot_end = cy + 3.4
    joint = math.sqrt(head * head - slot_half * slot_half)
    return (f"M{turn(cx - slot_half, cy + joint)} A{head} {head} 0 1 1 {turn(cx + slot_half, cy + joint)} "
            f"L{turn(cx + slot_half, slot_end)} L{turn(cx - slot_half, slot_end)} Z")


def lock_with_keyhole(angle: float, colour: str) -> str:
    # The keyhole is cut out of the body by the even-odd rule.
    return (f'{shackle(0.0, colour)}'
            f'  <path d="{body_rect_path()} {keyhole_path(angle)}" fill="{colour}" fill-rule="evenodd"/>\n')


def progress_frame(index: int, colour: str) -> str:
    """Frame 00 is the resting lock. The others cut a bar out of the body that
    sweeps across it and back: wide enough to be seen on a 22-pixel icon."""
    if index == 0:
        return lock_with_keyhole(0.0, colour)
    steps = PROGRESS_FRAMES // 2
    position = index if index <= steps else PROGRESS_FRAMES - index
    width = 3.2
    x = 3.9 + (14.1 - 3.9 - width) * (position - 1) / (steps - 1)
    bar = f"M{x:.2f} 9.4 H{x + width:.2f} V16.1 H{x:.2f} Z"
    return (f'{shackle(0.0, colour)}'
            f'  <path d="{body_rect_path()} {bar}" fill="{colour}" fill-rule="evenodd"/>\n')


RIM = "#f6f5f4"
RIM_WIDTH = 1.2  # the light rim outside every edge of a coloured status icon


def rimmed(content: str) -> str:
    """`content` over a light rim of itself: every path drawn again below, wider, in
    the rim's colour, so the picture reads on dark panels as well as on light ones."""
    rim = []
    for line in content.splitlines(keepends=True):
        if "<path" not in line and "<circle" not in line:
            continue
        shape = line
        for attribute in ("fill", "stroke", "stroke-width", "fill-opacity", "stroke-opacity", "fill-rule",
                          "stroke-linecap", "stroke-linejoin"):
            shape = re.sub(rf' {attribute}="[^"]*"', "", shape)
        has_stroke = 'stroke="' in line
        width = (float(re.search(r'stroke-width="([0-9.]+)"', line).group(1)) if has_stroke else 0.0) + 2 * RIM_WIDTH
        filled = 'fill="none"' not in line
        end = shape.rstrip().rstrip("/>").rstrip()
        rim.append(f'{end} fill="{RIM if filled else "none"}" stroke="{RIM}" stroke-width="{width:.2f}" '
                   f'stroke-linecap="round" stroke-linejoin="round"/>\n')
    # Slightly smaller, so that the rim stays inside the 18 x 18 picture.
    return ('  <g transform="translate(9 9) scale(0.92) translate(-9 -9)">\n'
            + "".join(rim) + content + "  </g>\n")


def status_icons() -> None:
    """The icon's states as named icons of the hicolor theme: in colour with a light
    rim for trays that show them as they are, and -symbolic, which the desktop draws
    in its panel's text colour. Both live in scalable/status, a folder hicolor's
    index.theme lists (the icon theme specification finds icons only there)."""
    scalable = OUT.parent / "icons" / "hicolor" / "scalable" / "status"
    scalable.mkdir(parents=True, exist_ok=True)
    for stale in (OUT.parent / "icons" / "hicolor" / "symbolic" / "status").glob("*.svg"):
        stale.unlink()
    prefix = "org.unfogwinder.Unfogwinder"
    # A dark lock with a light rim reads on light and dark panels alike.
    (scalable / f"{prefix}-locked.svg").write_text(svg(rimmed(lock_with_keyhole(0.0, "#2e3436"))),
                                                    encoding="utf-8")
    (scalable / f"{prefix}-done.svg").write_text(svg(rimmed(done_frame(0))), encoding="utf-8")
    (scalable / f"{prefix}-error.svg").write_text(svg(rimmed(error_picture())), encoding="utf-8")
    grey = "#bebebe"
    (scalable / f"{prefix}-locked-symbolic.svg").write_text(svg(lock_with_keyhole(0.0, grey)), encoding="utf-8")
    tick_cut = "M5.2 12.4 L6.4 11.2 L8.1 12.9 L11.8 9.0 L13.0 10.2 L8.1 15.3 Z"
    (scalable / f"{prefix}-done-symbolic.svg").write_text(
        svg(shackle(2.6, grey) + f'  <path d="{body_rect_path()} {tick_cut}" fill="{grey}" fill-rule="evenodd"/>\n'),
        encoding="utf-8")
    mark_cut = "M8.1 9.6 H9.9 V13.6 H8.1 Z M8.05 14.6 H9.95 V16.4 H8.05 Z"
    (scalable / f"{prefix}-error-symbolic.svg").write_text(
        svg(shackle(0.0, grey) + f'  <path d="{body_rect_path()} {mark_cut}" fill="{grey}" fill-rule="evenodd"/>\n'),
        encoding="utf-8")


def tick(opacity: float) -> str:
    return (f'  <path d="M5.8 12.6 L8.1 14.8 L12.4 10.2" fill="none" stroke="#ffffff" '
            f'stroke-opacity="{opacity:.3f}" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>\n')


def mix(a: str, b: str, t: float) -> str:
    ca = [int(a[i:i + 2], 16) for i in (1, 3, 5)]
    cb = [int(b[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x + (y - x) * t):02x}" for x, y in zip(ca, cb))


def done_frame(index: int) -> str:
    t = index / (DONE_FRAMES - 1)
    colour = mix("#2e9d4e", "#5f6368", t)
    lift = 2.6 * (1.0 - t)
    return (shackle(lift, colour)
            + f'  <path d="{body_rect_path()}" fill="{colour}"/>\n'
            + tick(1.0 - t)
            + f'  <path d="{keyhole_path(0.0)}" fill="#ffffff" fill-opacity="{t:.3f}"/>\n')


def error_picture() -> str:
    return (shackle(0.0, "#a52714")
            + f'  <path d="{body_rect_path()}" fill="#d93025"/>\n'
            + '  <path d="M9 9.9 V13.4" stroke="#ffffff" stroke-width="1.9" stroke-linecap="round"/>\n'
            + '  <circle cx="9" cy="15.5" r="1.05" fill="#ffffff"/>\n')


def write(name: str, content: str) -> None:
    (OUT / f"{name}.svg").write_text(svg(content), encoding="utf-8")


def main() -> None:
    OUT.mkdir(exist_ok=True)
    for i in range(PROGRESS_FRAMES):
        write(f"lock-progress-{i:02d}", progress_frame(i, "#000000"))
        write(f"lock-progress-inverse-{i:02d}", progress_frame(i, "#ffffff"))

    for i in range(DONE_FRAMES):
        write(f"lock-done-{i:02d}", done_frame(i))
    write("lock-error", error_picture())

    # A round question-mark badge (16 x 16).
    (OUT / "question.svg").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">\n'
        '  <circle cx="8" cy="8" r="7.25" fill="#ffffff" stroke="#8a8f98" stroke-width="1"/>\n'
        '  <path d="M5.6 6.1 A2.45 2.45 0 1 1 9.3 8.2 C8.5 8.7 8 9.1 8 10.1 V10.4" fill="none" stroke="#4a4f57" '
        'stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>\n'
        '  <circle cx="8" cy="12.6" r="1" fill="#4a4f57"/>\n'
        '</svg>\n', encoding="utf-8")

    # A blank white page with a folded corner (32 x 32).
    (OUT / "white-document.svg").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">\n'
        '  <path d="M7.5 2.5 H19.5 L25.5 8.5 V29.5 H7.5 Z" fill="#ffffff" stroke="#9aa0a6" stroke-width="1" '
        'stroke-linejoin="round"/>\n'
        '  <path d="M19.5 2.5 V8.5 H25.5" fill="#eef0f2" stroke="#9aa0a6" stroke-width="1" stroke-linejoin="round"/>\n'
        '</svg>\n', encoding="utf-8")

    # The application icon: a white lock on a slate tile, with a teal keyhole.
    icons = OUT.parent / "icons"
    icons.mkdir(exist_ok=True)
    scale = 128 / 18 * 0.62
    offset_x = (128 - 18 * scale) / 2
    offset_y = (128 - 18 * scale) / 2 + 2
    (icons / "org.unfogwinder.Unfogwinder.svg").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">\n'
        '  <defs><linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#4b5d82"/><stop offset="1" stop-color="#222c42"/></linearGradient></defs>\n'
        '  <rect x="6" y="6" width="116" height="116" rx="26" fill="url(#tile)"/>\n'
        '  <path d="M20 40 C36 33 52 45 68 38 S96 31 108 37" fill="none" stroke="#ffffff" stroke-opacity="0.18" '
        'stroke-width="5" stroke-linecap="round"/>\n'
        '  <path d="M20 96 C38 90 56 101 74 95 S98 89 108 93" fill="none" stroke="#ffffff" stroke-opacity="0.18" '
        'stroke-width="5" stroke-linecap="round"/>\n'
        f'  <g transform="translate({offset_x:.3f} {offset_y:.3f}) scale({scale:.4f})">\n'
        f'  {shackle(0.0, "#ffffff")}'
        f'    <path d="{body_rect_path()}" fill="#ffffff"/>\n'
        f'    <path d="{keyhole_path(0.0)}" fill="#1fa6a0"/>\n'
        '  </g>\n'
        '</svg>\n', encoding="utf-8")

    # The icon of .fogwound files: a page with a folded corner and the lock.
    mimetypes = OUT.parent / "mimetypes"
    mimetypes.mkdir(exist_ok=True)
    page_scale = 128 / 18 * 0.40
    page_x = (128 - 18 * page_scale) / 2
    page_y = 50.0
    (mimetypes / "application-x-fogwound.svg").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">\n'
        '  <path d="M26 6 H82 L106 30 V122 H26 Z" fill="#ffffff" stroke="#8a8f98" stroke-width="3" '
        'stroke-linejoin="round"/>\n'
        '  <path d="M82 6 V30 H106" fill="#e3e6ea" stroke="#8a8f98" stroke-width="3" stroke-linejoin="round"/>\n'
        f'  <g transform="translate({page_x:.3f} {page_y:.3f}) scale({page_scale:.4f})">\n'
        f'  {shackle(0.0, "#34435f")}'
        f'    <path d="{body_rect_path()}" fill="#34435f"/>\n'
        f'    <path d="{keyhole_path(0.0)}" fill="#1fa6a0"/>\n'
        '  </g>\n'
        '</svg>\n', encoding="utf-8")

    status_icons()

    # The resource file lists every picture.
    root = OUT.parent
    files = sorted(p.relative_to(root).as_posix()
                   for p in list(OUT.glob("*.svg")) + list(icons.glob("*.svg")) + list(icons.glob("hicolor/*/*/*.svg")))
    entries = "".join(f"    <file>{f}</file>\n" for f in files)
    (root / "resources.qrc").write_text(
        f'<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/">\n{entries}  </qresource>\n</RCC>\n',
        encoding="utf-8")


if __name__ == "__main__":
    main()
