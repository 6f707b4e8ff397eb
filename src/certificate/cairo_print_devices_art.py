#!/usr/bin/env python3
"""Artwork of the twelve tool type pictures.

Writes cairo_print_devices_art.h, the constant polyline tables that
cairo_print_devices.cpp strokes. The pictures are designed here in design
units (a tool about 1000 long, y downward, the tool's axis on y = 0) from a
few shapes: outlines of turned parts given as radius profiles, rounded
rectangles, arcs, tick marks, knurl lines, dashed hidden edges and
seven-segment digit cells. Each picture is then scaled so that it spans
exactly [0, 1] x [0, h] with the picture's fixed height h.

Run it after changing a drawing; it rewrites cairo_print_devices_art.h beside it:
    python3 cairo_print_devices_art.py
"""
import math
import textwrap

# --------------------------------------------------------------- shapes
# A shape is a list of (x, y) points joined by straight lines.


def arc(cx, cy, rx, ry, a0, a1, step=10.0):
    """Points on an elliptic arc from angle a0 to a1 (degrees, y downward)."""
    n = max(2, int(math.ceil(abs(a1 - a0) / step)))
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]


def closed(points):
    return points + [points[0]]


def circle(cx, cy, r, step=10.0):
    return closed(arc(cx, cy, r, r, 0, 360, step)[:-1])


def rect(x0, y0, x1, y1):
    return closed([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def rrect(x0, y0, x1, y1, r, step=15.0):
    """Rectangle with corners rounded by radius r, clockwise from the top left."""
    pts = []
    pts += arc(x1 - r, y0 + r, r, r, 270, 360, step)
    pts += arc(x1 - r, y1 - r, r, r, 0, 90, step)
    pts += arc(x0 + r, y1 - r, r, r, 90, 180, step)
    pts += arc(x0 + r, y0 + r, r, r, 180, 270, step)
    return closed(pts)


def translate(points, dx, dy):
    return [(x + dx, y + dy) for x, y in points]


# --------------------------------------------------------------- turned parts
# A profile is a list of (x, radius) pairs from left to right; a turned part
# seen from the side is the profile above and mirrored below the axis.


def outline(profile):
    return closed([(x, -r) for x, r in profile] + [(x, r) for x, r in reversed(profile)])


def radius_at(profile, x):
    for (xa, ra), (xb, rb) in zip(profile, profile[1:]):
        if xa <= x <= xb and xb > xa:
            return ra + (rb - ra) * (x - xa) / (xb - xa)
    raise ValueError("x %g outside profile" % x)


def dome(x0, x1, r, step=10.0):
    """Profile of a rounded end from radius r at x0 to the axis at x1."""
    return [(x0 + (x1 - x0) * math.sin(math.radians(a)), r * math.cos(math.radians(a)))
            for a in frange(0, 90, step)]


def frange(a, b, step):
    n = max(1, int(round(abs(b - a) / step)))
    return [a + (b - a) * i / n for i in range(n + 1)]


def profile_slice(profile, x0, x1):
    """The profile's points between x0 and x1, with the two ends interpolated."""
    inner = [(x, r) for x, r in profile if x0 < x < x1]
    return [(x0, radius_at(profile, x0))] + inner + [(x1, radius_at(profile, x1))]


def surface_lines(profile, x0, x1, angles):
    """Lines along the surface of a turned part at the given angles around it
    (90 is the silhouette): flutes of a grip or generators of a cone."""
    part = profile_slice(profile, x0, x1)
    return [[(x, -r * math.sin(math.radians(a))) for x, r in part] for a in angles]


def ring_line(profile, x):
    """A circle around a turned part, seen from the side: a line across it."""
    r = radius_at(profile, x)
    return [(x, -r), (x, r)]


def knurl(x0, x1, r, count):
    """Straight knurl of a cylinder seen from the side: lines along the axis,
    closer together towards the silhouette."""
    return [[(x0, -r * math.sin(math.radians(a))), (x1, -r * math.sin(math.radians(a)))]
            for a in frange(-90 + 90.0 / count, 90 - 90.0 / count, 180.0 / count)]


# --------------------------------------------------------------- marks


def dashed(p0, p1, dash=10.0, gap=6.0):
    """A hidden edge: a line cut into short dashes, each one stroke."""
    (x0, y0), (x1, y1) = p0, p1
    length = math.hypot(x1 - x0, y1 - y0)
    n = max(1, int(round((length + gap) / (dash + gap))))
    unit = length / (n * dash + (n - 1) * gap)
    d, g = dash * unit, gap * unit
    out = []
    for i in range(n):
        t0 = i * (d + g) / length
        t1 = (i * (d + g) + d) / length
        out.append([(x0 + (x1 - x0) * t0, y0 + (y1 - y0) * t0), (x0 + (x1 - x0) * t1, y0 + (y1 - y0) * t1)])
    return out


def dashed_path(points, dash=10.0, gap=6.0):
    out = []
    for p0, p1 in zip(points, points[1:]):
        out += dashed(p0, p1, dash, gap)
    return out


def linear_scale(x0, x1, count, y, short, long, long_every=5):
    """Graduation marks from x0 to x1 standing on the line y, pointing up (negative lengths point down)."""
    return [[(x, y), (x, y - (long if i % long_every == 0 else short))]
            for i, x in enumerate(frange(x0, x1, (x1 - x0) / count))]


def dial_ticks(cx, cy, r_out, short, long, a0, a1, count, long_every=5):
    out = []
    for i, a in enumerate(frange(a0, a1, (a1 - a0) / count)):
        length = long if i % long_every == 0 else short
        c, s = math.cos(math.radians(a)), math.sin(math.radians(a))
        out.append([(cx + (r_out - length) * c, cy + (r_out - length) * s), (cx + r_out * c, cy + r_out * s)])
    return out


def pointer(cx, cy, length, tail, angle, width):
    """A dial pointer: a slim needle through the centre."""
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    nx, ny = -s, c
    tip = (cx + length * c, cy + length * s)
    back = (cx - tail * c, cy - tail * s)
    return closed([tip, (cx + width * nx, cy + width * ny), back, (cx - width * nx, cy - width * ny)])


def digit_cells(x0, y0, w, h, count, pitch):
    """Electronic display: seven-segment digit cells, every segment a short dash."""
    out = []
    g = 0.14 * w  # gap at the ends of a segment
    for k in range(count):
        x = x0 + k * pitch
        ym = y0 + h / 2
        y1 = y0 + h
        lean = 0.12 * w  # italic lean of the cells
        def p(u, v):  # u across (0..w), v down (0..h)
            return (x + u + lean * (1 - v / h), y0 + v)
        out += [
            [p(g, 0), p(w - g, 0)],                 # top
            [p(w, g), p(w, h / 2 - g)],             # upper right
            [p(w, h / 2 + g), p(w, h - g)],         # lower right
            [p(g, h), p(w - g, h)],                 # bottom
            [p(0, h / 2 + g), p(0, h - g)],         # lower left
            [p(0, g), p(0, h / 2 - g)],             # upper left
            [p(g, h / 2), p(w - g, h / 2)],         # middle
        ]
        del ym, y1
    return out


# --------------------------------------------------------------- drawings


class View:
    """Named parts of one view: polylines and groups of separate strokes."""

    def __init__(self):
        self.parts = []  # (name, [polyline, ...], separate)

    def line(self, name, points):
        self.parts.append((name, [list(points)], False))

    def strokes(self, name, lines):
        lines = [list(l) for l in lines]
        if any(len(l) != 2 for l in lines):  # longer lines become polylines of their own
            for i, l in enumerate(lines):
                self.line("%s_%d" % (name, i + 1), l)
        elif lines:
            self.parts.append((name, lines, True))

    def add(self, other, dx=0.0, dy=0.0, scale=1.0, prefix=""):
        for name, lines, separate in other.parts:
            self.parts.append((prefix + name,
                               [[(x * scale + dx, y * scale + dy) for x, y in l] for l in lines], separate))

    def bounds(self):
        pts = [p for _, lines, _ in self.parts for l in lines for p in l]
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        return min(xs), min(ys), max(xs), max(ys)


# Wrench layout (design units): ratchet head of radius HEAD_R at the left,
# neck to the tube at TUBE_X0, tube to the grip at GRIP_X0, grip to the end.
HEAD_R = 48.0
HEAD_T = 40.0      # thickness of the head in side view
DRIVE = 28.0       # square drive
TUBE_X0 = 205.0
TUBE_R = 19.0


def ratchet_head(side, plan, neck_r0=15.0, neck_r1=16.0, tube_x0=TUBE_X0):
    cx = HEAD_R
    t = HEAD_T / 2
    # side view: head, reversing lever on top, square drive underneath
    side.line("side_head", rrect(0, -t, 2 * HEAD_R, t, 8))
    side.line("side_reversing_lever", [(cx - 24, -t), (cx - 22, -t - 8), (cx + 8, -t - 8), (cx + 10, -t)])
    d = DRIVE / 2
    side.line("side_square_drive", [(cx - d, t), (cx - d, t + DRIVE - 5), (cx - d + 5, t + DRIVE),
                                    (cx + d - 5, t + DRIVE), (cx + d, t + DRIVE - 5), (cx + d, t)])
    side.line("side_drive_detent_ball", circle(cx, t + DRIVE * 0.45, 3.5, 30))
    side.line("side_neck_top", [(2 * HEAD_R, -neck_r0), (tube_x0, -neck_r1)])
    side.line("side_neck_bottom", [(2 * HEAD_R, neck_r0), (tube_x0, neck_r1)])
    # plan view: round head running into the neck, the square drive underneath
    a = math.degrees(math.asin(neck_r0 / HEAD_R))
    plan.line("plan_head_and_neck", [(tube_x0, neck_r1), (cx + HEAD_R * math.cos(math.radians(a)), neck_r0)] +
              arc(cx, 0, HEAD_R, HEAD_R, a, 360 - a, 10) + [(tube_x0, -neck_r1)])
    plan.line("plan_ratchet_cover", circle(cx, 0, HEAD_R - 9, 12))
    plan.strokes("plan_square_drive_hidden", dashed_path(rect(cx - d, -d, cx + d, d), 6, 4))


def grip_profile(x0, x1, r0, r_max, end):
    """Profile of a plastic grip from x0 to x1; end is 'dome' or 'flat'."""
    body = [(x0, r0), (x0 + 0.25 * (x1 - x0), r_max), (x0 + 0.8 * (x1 - x0), r_max)]
    if end == "dome":
        return body + dome(x1 - 0.7 * r_max, x1, r_max * 0.96)
    return body + [(x1, r_max * 0.92)]


def grip(view, prefix, x0, x1, r0, r_max, end):
    prof = grip_profile(x0, x1, r0, r_max, end)
    view.line(prefix + "_grip", outline(prof))
    stop = x1 - 0.7 * r_max if end == "dome" else x1
    view.strokes(prefix + "_grip_flutes", surface_lines(prof, x0 + 0.1 * (x1 - x0), stop - 8, (-45, 0, 45)))


def knob(view, prefix, x0, x1, r):
    """Knurled adjusting knob at the end of a handle."""
    view.line(prefix + "_knob", outline([(x0, r - 3), (x0 + 4, r), (x1 - 6, r), (x1, r - 6)]))
    view.strokes(prefix + "_knob_knurl", knurl(x0 + 6, x1 - 8, r, 12))


def tube(view, prefix, x0, x1, r):
    view.line(prefix + "_tube", rect(x0, -r, x1, r))


def stack(side, plan, extras, width, h):
    """Side view on top, plan view at the bottom of a picture h * width high."""
    total = View()
    sx0, sy0, sx1, sy1 = side.bounds()
    px0, py0, px1, py1 = plan.bounds()
    height = h * width
    total.add(side, dy=-sy0)
    total.add(plan, dy=height - py1)
    gap = (height - py1 + py0) - (sy1 - sy0)
    assert gap > 10, "views overlap: gap %g" % gap
    for view, dx, dy in extras:
        total.add(view, dx=dx, dy=dy)
    return total


def click_wrench(h, knob_on, scale_on):
    """Type II wrenches A, B, C: adjustable or fixed-setting click wrench."""
    side, plan = View(), View()
    ratchet_head(side, plan)
    grip_x0 = 740.0
    end = 1000.0 if not knob_on else 925.0
    for view, p in ((side, "side"), (plan, "plan")):
        tube(view, p, TUBE_X0, grip_x0, TUBE_R)
        grip(view, p, grip_x0, end, TUBE_R + 1, 25, "flat" if knob_on else "dome")
        if knob_on:
            knob(view, p, end, 1000.0, 23)
    if scale_on:
        # main scale on the tube, read against the index mark on the grip's front
        plan.line("plan_scale_window", rect(585, -9, 735, 9))
        plan.strokes("plan_scale_marks", linear_scale(595, 725, 13, 9, 7, 13, 5))
        plan.line("plan_index_mark", [(740, 0), (752, -7), (752, 7), (740, 0)])
        side.strokes("side_scale_marks", linear_scale(595, 725, 13, -TUBE_R, -6, -11, 5))
        side.line("side_index_mark", [(741, -TUBE_R - 2), (751, -TUBE_R - 9), (751, -TUBE_R - 2)])
    return stack(side, plan, [], 1000.0, h)


def flexion_bar_wrench(h):
    """Type II class G: lever with a flexion bar inside the tube, scale near the grip."""
    side, plan = View(), View()
    ratchet_head(side, plan)
    grip_x0 = 790.0
    for view, p in ((side, "side"), (plan, "plan")):
        tube(view, p, TUBE_X0, grip_x0, TUBE_R + 2)
        grip(view, p, grip_x0, 1000.0, TUBE_R + 3, 26, "dome")
        # the flexion bar inside the tube, a hidden edge
        view.strokes(p + "_flexion_bar_hidden",
                     dashed_path([(TUBE_X0 + 10, -7), (690, -7), (690, 7), (TUBE_X0 + 10, 7)], 12, 6))
    # a window in the tube next to the grip shows the scale and the index
    # carried by the bar's free end
    plan.line("plan_scale_window", rect(700, -15, 780, 15))
    plan.strokes("plan_scale_marks", linear_scale(710, 770, 6, -15, -5, -9, 3))
    plan.strokes("plan_index_arm_hidden", dashed((690, 2), (700, 2), 4, 3))
    plan.line("plan_index_arm", [(700, 2), (732, 2)])
    plan.line("plan_index", [(740, -6), (748, 7), (732, 7), (740, -6)])
    return stack(side, plan, [], 1000.0, h)


def dial_wrench(h):
    """Type I class B: rigid housing with a round dial gauge."""
    side, plan = View(), View()
    ratchet_head(side, plan)
    housing_x1 = 700.0
    dial_x = 560.0
    housing = rrect(TUBE_X0, -21, housing_x1, 21, 6)
    side.line("side_housing", housing)
    # in plan view the gauge covers the housing
    cut = math.sqrt(62.0 ** 2 - 21.0 ** 2)
    x0, x1, r = TUBE_X0 + 6, housing_x1 - 6, 6
    plan.line("plan_housing_front", [(dial_x - cut, -21), (x0, -21)] + arc(x0, -15, r, r, 270, 180, 15) +
              arc(x0, 15, r, r, 180, 90, 15) + [(dial_x - cut, 21)])
    plan.line("plan_housing_rear", [(dial_x + cut, -21), (x1, -21)] + arc(x1, -15, r, r, 270, 360, 15) +
              arc(x1, 15, r, r, 0, 90, 15) + [(dial_x + cut, 21)])
    for view, p in ((side, "side"), (plan, "plan")):
        grip(view, p, housing_x1, 1000.0, 20, 25, "dome")
    # plan view: dial gauge with bezel, graduation and pointer
    plan.line("plan_dial_bezel", circle(dial_x, 0, 62, 6))
    plan.line("plan_dial_face", circle(dial_x, 0, 54, 6))
    plan.strokes("plan_dial_marks", dial_ticks(dial_x, 0, 52, 6, 12, 135, 405, 30, 5))
    plan.line("plan_dial_pointer", pointer(dial_x, 0, 46, 12, 250, 3))
    plan.line("plan_dial_hub", circle(dial_x, 0, 5, 30))
    # side view: the gauge sits on the housing
    side.line("side_dial_case", [(dial_x - 62, -21), (dial_x - 62, -44), (dial_x + 62, -44), (dial_x + 62, -21)])
    side.line("side_dial_glass", [(dial_x - 56, -44), (dial_x - 54, -50), (dial_x + 54, -50), (dial_x + 56, -44)])
    return stack(side, plan, [], 1000.0, h)


def electronic_wrench(h):
    """Type I class C: rigid housing with an electronic display."""
    side, plan = View(), View()
    ratchet_head(side, plan)
    box_x0, box_x1 = 470.0, 720.0
    for view, p in ((side, "side"), (plan, "plan")):
        view.line(p + "_housing_front", [(box_x0, -19), (TUBE_X0, -19), (TUBE_X0, 19), (box_x0, 19)])
        grip(view, p, box_x1, 1000.0, 22, 25, "dome")
    plan.line("plan_electronics_box", rrect(box_x0, -36, box_x1, 36, 14))
    plan.line("plan_display_window", rect(box_x0 + 18, -24, box_x0 + 162, 24))
    plan.strokes("plan_display_digits", digit_cells(box_x0 + 28, -15, 20, 30, 4, 32))
    plan.line("plan_button_1", circle(box_x0 + 200, -14, 8, 30))
    plan.line("plan_button_2", circle(box_x0 + 200, 14, 8, 30))
    side.line("side_electronics_box", rrect(box_x0, -30, box_x1, 22, 10))
    side.line("side_display_window", [(box_x0 + 18, -30), (box_x0 + 22, -35), (box_x0 + 158, -35), (box_x0 + 162, -30)])
    return stack(side, plan, [], 1000.0, h)


def beam_wrench():
    """Deflecting-beam wrench, side and plan view, about 1000 long."""
    side, plan = View(), View()
    cx = 48.0          # drive boss radius and centre
    drive = 36.0
    d = drive / 2
    # side view: drive boss, flat beam, pointer rod above it, scale plate, grip
    side.line("side_boss", rrect(0, -22, 2 * cx, 22, 8))
    side.line("side_square_drive", [(cx - d, 22), (cx - d, 22 + drive - 6), (cx - d + 6, 22 + drive),
                                    (cx + d - 6, 22 + drive), (cx + d, 22 + drive - 6), (cx + d, 22)])
    side.line("side_drive_detent_ball", circle(cx, 22 + drive * 0.45, 4.5, 30))
    side.line("side_beam", [(2 * cx, -15), (770, -11), (770, 11), (2 * cx, 15)])
    side.line("side_pointer_rod", [(cx - 6, -22), (cx, -32), (690, -32), (696, -27), (cx + 12, -27), (cx + 8, -22)])
    side.line("side_scale_plate", rect(650, -24, 730, -15))
    side.line("side_scale_post", [(690, -15), (690, -11)])
    grip(side, "side", 760, 1000, 20, 30, "dome")
    side.line("side_pivot_pin", circle(790, 0, 7, 30))
    # plan view: boss with the square drive, tapering beam, pointer over a curved scale
    plan.line("plan_boss", circle(cx, 0, cx, 10))
    plan.strokes("plan_square_drive_hidden", dashed_path(rect(cx - d, -d, cx + d, d), 7, 5))
    r0, r1 = 615.0, 668.0
    for name, y0, y1 in (("plan_beam_top", -16, -9), ("plan_beam_bottom", 16, 9)):
        # the beam runs under the scale plate
        xa = cx + math.sqrt(cx * cx - y0 * y0)

        def y_at(x):
            return y0 + (y1 - y0) * (x - xa) / (770 - xa)
        x_in = cx + math.sqrt(r0 * r0 - y_at(cx + r0) ** 2)
        x_out = cx + math.sqrt(r1 * r1 - y_at(cx + r1) ** 2)
        plan.line(name + "_front", [(xa, y0), (x_in, y_at(x_in))])
        plan.line(name + "_rear", [(x_out, y_at(x_out)), (770, y1)])
    plan.line("plan_pointer", [(cx + d + 8, -3.5), (660, -3), (690, 0), (660, 3), (cx + d + 8, 3.5),
                               (cx + d + 8, -3.5)])
    span = 7.0
    plan.line("plan_scale", arc(cx, 0, r1, r1, -span, span, 1) + arc(cx, 0, r0, r0, span, -span, 1) +
              [(cx + r1 * math.cos(math.radians(-span)), r1 * math.sin(math.radians(-span)))])
    plan.strokes("plan_scale_marks", dial_ticks(cx, 0, r1 - 3, 11, 22, -span + 0.8, span - 0.8, 10, 5))
    grip(plan, "plan", 760, 1000, 20, 30, "dome")
    plan.line("plan_pivot_pin", circle(790, 0, 7, 30))
    return side, plan


def torsion_screwdriver():
    """T-handle screwdriver with a torsion bar and a round dial, drive on the left."""
    v = View()
    v.line("screwdriver_square_drive", [(22, -10), (4, -10), (0, -6), (0, 6), (4, 10), (22, 10)])
    v.line("screwdriver_drive_collar", rect(22, -13, 40, 13))
    v.line("screwdriver_torsion_bar", [(40, -5), (128, -5)])
    v.line("screwdriver_torsion_bar_lower", [(40, 5), (128, 5)])
    v.line("screwdriver_dial_bezel", circle(185, 0, 58, 6))
    v.line("screwdriver_dial_face", circle(185, 0, 50, 6))
    v.strokes("screwdriver_dial_marks", dial_ticks(185, 0, 48, 6, 12, 135, 405, 20, 5))
    v.line("screwdriver_dial_pointer", pointer(185, 0, 42, 10, 300, 3))
    v.line("screwdriver_dial_hub", circle(185, 0, 5, 30))
    v.line("screwdriver_neck", rect(243, -12, 262, 12))
    # the handle's bar stands across the axis
    v.line("screwdriver_t_handle", rrect(262, -150, 310, 150, 24, 10))
    v.strokes("screwdriver_t_handle_flutes", [[(286 + 24 * math.sin(math.radians(a)), -120),
                                      (286 + 24 * math.sin(math.radians(a)), 120)] for a in (-45, 0, 45)])
    return v


def beam_wrench_and_screwdriver(h):
    """Type I class A: deflecting-beam wrench and torsion-bar T-handle screwdriver."""
    side, plan = beam_wrench()
    s = 0.70
    ws, wp = View(), View()
    ws.add(side, scale=s)
    wp.add(plan, scale=s)
    sd = torsion_screwdriver()
    x0, y0, x1, y1 = sd.bounds()
    width = 1000.0
    sd_scale = (width - 745.0) / (x1 - x0)
    height = h * width
    extra = View()
    extra.add(sd, scale=sd_scale)
    ex0, ey0, ex1, ey1 = extra.bounds()
    return stack(ws, wp, [(extra, width - ex1, height / 2 - (ey0 + ey1) / 2)], width, h)


# Screwdrivers: square drive at x = 0, handle ending at x = 1000.

def drive_tip(v, size, length):
    """Square drive seen from the side, its detent ball on the face."""
    d = size / 2
    v.line("square_drive", [(length, -d), (5, -d), (0, -d + 5), (0, d - 5), (5, d), (length, d)])
    v.line("drive_detent_ball", circle(length * 0.45, 0, 4, 30))


def screwdriver_handle(v, x0, x1, r_front, r_max, corner):
    """Fluted handle with a flat, rounded-off end."""
    r_end = 0.96 * r_max
    prof = [(x0, r_front), (x0 + 45, 0.99 * r_max), (x0 + 0.4 * (x1 - x0), r_max), (x1 - corner, r_end)]
    prof += [(x1 - corner + corner * math.sin(math.radians(a)), r_end - corner + corner * math.cos(math.radians(a)))
             for a in frange(0, 90, 15)][1:]
    v.line("handle", outline(prof))
    v.strokes("handle_flutes", surface_lines(prof, x0 + 30, x1 - corner - 4, (-60, -30, 0, 30, 60)))


def dial_screwdriver(h, display):
    """Type I classes D and E: screwdriver with a conical dial scale or a display
    between shaft and handle."""
    v = View()
    r_max = h * 1000.0 / 2
    drive_tip(v, 34, 40)
    v.line("shaft", rect(40, -22, 290, 22))
    cone = [(290, 36), (300, 44), (560, r_max)]
    v.line("cone", outline(cone))
    v.line("rim", rect(560, -r_max, 578, r_max))
    if display:
        v.line("display_window", rect(400, -40, 548, 40))
        v.strokes("display_digits", digit_cells(412, -22, 22, 44, 4, 32))
    else:
        # graduation around the cone, read against the index on the handle
        base = 470.0
        v.line("scale_base_circle", ring_line(cone, base))
        marks = []
        for i, a in enumerate(frange(-70, 70, 7)):
            end = 552.0 if i % 5 == 0 else 520.0
            s = math.sin(math.radians(a))
            marks.append([(base, -radius_at(cone, base) * s), (end, -radius_at(cone, end) * s)])
        v.strokes("scale_marks", marks)
        v.line("index_mark", [(580, 0), (598, -10), (598, 10), (580, 0)])
    screwdriver_handle(v, 578, 1000, 0.78 * r_max, 0.85 * r_max, 36)
    return v


def click_screwdriver(h, ring, scale):
    """Type II classes D, E, F: click screwdriver with a barrel, and an adjusting
    ring and a linear scale as the class has them."""
    v = View()
    r_max = h * 1000.0 / 2
    drive_tip(v, 30, 36)
    v.line("shaft", rect(36, -18, 260, 18))
    v.line("nose", outline([(260, 28), (300, 56)]))
    barrel_x1 = 600.0 if ring else 660.0
    v.line("barrel", rect(300, -56, barrel_x1, 56))
    if scale:
        v.line("scale_line", [(320, -16), (598, -16)])
        v.strokes("scale_marks", linear_scale(330, 590, 26, -16, 9, 18, 5))
    if ring:
        r = 0.8 * r_max
        v.line("adjusting_ring", outline([(600, r - 5), (605, r), (665, r), (670, r - 5)]))
        v.strokes("adjusting_ring_knurl", knurl(607, 663, r, 14))
    screwdriver_handle(v, barrel_x1 + (70 if ring else 0), 1000, 0.76 * r_max, r_max, 28)
    return v


def normalised_single(view, h):
    x0, y0, x1, y1 = view.bounds()
    stretch = (h * (x1 - x0)) / (y1 - y0)
    assert abs(stretch - 1) < 0.03, "picture needs a vertical stretch of %g" % stretch
    return view


PICTURES = [
    # (function name, code, h, what it shows, builder)
    ("cairo_print_Typ1_KlasseA", "IA", 0.282004,
     "deflecting-beam wrench (side view above plan view) with pointer and curved scale; "
     "T-handle torsion-bar screwdriver with round dial", lambda h: beam_wrench_and_screwdriver(h)),
    ("cairo_print_Typ1_KlasseB", "IB", 0.273077,
     "wrench with rigid housing and round dial gauge, side view above plan view", dial_wrench),
    ("cairo_print_Typ1_KlasseC", "IC", 0.250481,
     "wrench with rigid housing and electronic display, side view above plan view", electronic_wrench),
    ("cairo_print_Typ1_KlasseD", "ID", 0.264185,
     "screwdriver with conical dial scale between shaft and handle", lambda h: dial_screwdriver(h, False)),
    ("cairo_print_Typ1_KlasseE", "IE", 0.264185,
     "screwdriver with electronic display between shaft and handle", lambda h: dial_screwdriver(h, True)),
    ("cairo_print_Typ2_KlasseA", "IIA", 0.234195,
     "adjustable click wrench with scale, index and knurled knob, side view above plan view",
     lambda h: click_wrench(h, True, True)),
    ("cairo_print_Typ2_KlasseB", "IIB", 0.243634,
     "fixed-setting click wrench, plain tube, side view above plan view",
     lambda h: click_wrench(h, False, False)),
    ("cairo_print_Typ2_KlasseC", "IIC", 0.234195,
     "adjustable click wrench without scale, knurled knob, side view above plan view",
     lambda h: click_wrench(h, True, False)),
    ("cairo_print_Typ2_KlasseD", "IID", 0.172869,
     "adjustable click screwdriver with knurled ring and linear scale on the barrel",
     lambda h: click_screwdriver(h, True, True)),
    ("cairo_print_Typ2_KlasseE", "IIE", 0.172869,
     "fixed-setting click screwdriver, plain barrel", lambda h: click_screwdriver(h, False, False)),
    ("cairo_print_Typ2_KlasseF", "IIF", 0.172869,
     "adjustable click screwdriver without scale: knurled ring, plain barrel",
     lambda h: click_screwdriver(h, True, False)),
    ("cairo_print_Typ2_KlasseG", "IIG", 0.246727,
     "flexion-bar lever wrench, bar inside the tube, scale with index near the grip, side view above plan view",
     flexion_bar_wrench),
]


# --------------------------------------------------------------- output


def fit(view, h):
    """Maps the view onto [0, 1] x [0, h]; the extreme points land exactly on the edges."""
    x0, y0, x1, y1 = view.bounds()
    sx, sy = 1.0 / (x1 - x0), h / (y1 - y0)

    def fx(x):
        return 1.0 if x == x1 else (x - x0) * sx

    def fy(y):
        return h if y == y1 else (y - y0) * sy
    def points(line):
        out = []
        for x, y in line:  # drop points that repeat the previous one once printed
            p = (fx(x), fy(y))
            if not out or (number(p[0]), number(p[1])) != (number(out[-1][0]), number(out[-1][1])):
                out.append(p)
        assert len(out) >= 2
        return out
    return [(name, [points(l) if not sep else [(fx(x), fy(y)) for x, y in l] for l in lines], sep)
            for name, lines, sep in view.parts]


def number(v):
    text = "%.6f" % v
    return "0.0" if text in ("0.000000", "-0.000000") else text


def emit():
    out = []
    w = out.append
    w("// Tool type pictures: the constant polylines of the twelve drawings.")
    w("// Generated by cairo_print_devices_art.py, which holds the artwork as shapes;")
    w("// change the drawings there and regenerate this file.")
    w("// Coordinates: x from 0 (left) to 1 (right), y from 0 (top) down to the")
    w("// picture's height h. Square drive on the left, handle on the right; wrenches")
    w("// show the side view above the plan view.")
    w("#pragma once")
    w("")
    w("#include <cstddef>")
    w("")
    w("namespace tool_picture_art {")
    w("")
    w("struct point {")
    w("  double x, y;")
    w("};")
    w("")
    w("// Consecutive points split into strokes of `per_stroke` points each.")
    w("struct part {")
    w("  const point* points;")
    w("  std::size_t count;")
    w("  std::size_t per_stroke;")
    w("};")
    w("")
    w("// One polyline through all points.")
    w("template <std::size_t N>")
    w("constexpr part polyline(const point (&p)[N]) {")
    w("  return {p, N, N};")
    w("}")
    w("")
    w("// Separate straight strokes (ticks, knurl, dashes), two points each.")
    w("template <std::size_t N>")
    w("constexpr part segments(const point (&p)[N]) {")
    w("  static_assert(N % 2 == 0, \"segments come in pairs of points\");")
    w("  return {p, N, 2};")
    w("}")
    for fn, code, h, what, build in PICTURES:
        view = build(h)
        normalised_single(view, h)
        parts = fit(view, h)
        ns = fn.replace("cairo_print_", "").lower()
        total = sum(len(l) for _, lines, _ in parts for l in lines)
        w("")
        w("// \"%s\", %s, h = %s (%d points):" % (code, fn, number(h), total))
        for text in textwrap.wrap(what[0].upper() + what[1:] + ".", 76):
            w("// " + text)
        w("namespace %s {" % ns)
        w("constexpr double height = %s;" % number(h))
        names = []
        for name, lines, separate in parts:
            names.append((name, separate))
            flat = [p for l in lines for p in l]
            if separate:
                assert all(len(l) == 2 for l in lines), name
            for x, y in flat:
                assert -1e-12 <= x <= 1 + 1e-12 and -1e-12 <= y <= h + 1e-12, (name, x, y)
            w("constexpr point %s[] = {" % name)
            per_row = 4
            for i in range(0, len(flat), per_row):
                w("    " + " ".join("{%s, %s}," % (number(x), number(y)) for x, y in flat[i:i + per_row]))
            w("};")
        w("constexpr part parts[] = {")
        for name, separate in names:
            w("    %s(%s)," % ("segments" if separate else "polyline", name))
        w("};")
        w("}  // namespace %s" % ns)
    w("")
    w("}  // namespace tool_picture_art")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    import os
    text = emit()  # nothing is written when a drawing fails its checks
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cairo_print_devices_art.h")
    with open(target, "w") as f:
        f.write(text)
