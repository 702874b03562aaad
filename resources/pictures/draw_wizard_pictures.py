#!/usr/bin/env python3
"""Draws the wizard window's pictures as PNG files (standard library only).

Flat illustrations in one palette. Shapes are painted layer by layer inside
their bounding boxes with 3x3 supersampling, so the large slides stay quick.
Run it from anywhere; it writes next to itself:

    wiz_minimize.png, wiz_close.png   title-bar pictures (32 x 28)
    wiz_maker_logo.png                the maker's logo link (160 x 48)
    wiz_slide1.png .. wiz_slide6.png  installation slideshow (614 x 315)
    wiz_final_ok.png                  final page, success (128 x 128)
    wiz_final_fail.png                final page, failure (128 x 128)
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_pictures import write_png  # noqa: E402

SS = 3


def hexc(text, alpha=255):
    text = text.lstrip('#')
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), alpha)


class Canvas:
    def __init__(self, w, h, background=None):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # straight RGB + alpha
        if background:
            for y in range(h):
                for x in range(w):
                    c = background(x + 0.5, y + 0.5)
                    self.px[y * w + x] = [c[0], c[1], c[2], c[3] / 255.0]

    def paint(self, shape, colour, bbox):
        x0, y0, x1, y1 = bbox
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.w, int(math.ceil(x1)) + 1), min(self.h, int(math.ceil(y1)) + 1)
        step = 1.0 / SS
        for py in range(y0, y1):
            for px in range(x0, x1):
                hits = 0
                for sy in range(SS):
                    yy = py + (sy + 0.5) * step
                    for sx in range(SS):
                        if shape(px + (sx + 0.5) * step, yy):
                            hits += 1
                if not hits:
                    continue
                c = colour(px + 0.5, py + 0.5) if callable(colour) else colour
                a = c[3] / 255.0 * hits / (SS * SS)
                d = self.px[py * self.w + px]
                out_a = a + d[3] * (1 - a)
                if out_a <= 0:
                    continue
                for i in range(3):
                    d[i] = (c[i] * a + d[i] * d[3] * (1 - a)) / out_a
                d[3] = out_a

    def image(self):
        rows = []
        for y in range(self.h):
            row = bytearray([0])
            for x in range(self.w):
                d = self.px[y * self.w + x]
                row += bytes([max(0, min(255, round(d[0]))), max(0, min(255, round(d[1]))),
                              max(0, min(255, round(d[2]))), max(0, min(255, round(d[3] * 255)))])
            rows.append(bytes(row))
        return self.w, self.h, b''.join(rows)

    # Shapes: each paints at once and takes its bounding box from its geometry.
    def rect(self, x0, y0, x1, y1, colour, r=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            if r <= 0:
                return True
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        self.paint(inside, colour, (x0, y0, x1, y1))

    def ellipse(self, cx, cy, rx, ry, colour):
        self.paint(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0, colour,
                   (cx - rx, cy - ry, cx + rx, cy + ry))

    def circle(self, cx, cy, r, colour):
        self.ellipse(cx, cy, r, r, colour)

    def ring(self, cx, cy, r0, r1, colour):
        self.paint(lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1, colour,
                   (cx - r1, cy - r1, cx + r1, cy + r1))

    def line(self, ax, ay, bx, by, width, colour):
        r = width / 2.0

        def inside(x, y):
            dx, dy = bx - ax, by - ay
            L = dx * dx + dy * dy
            t = 0.0 if L == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / L))
            qx, qy = ax + t * dx - x, ay + t * dy - y
            return qx * qx + qy * qy <= r * r
        self.paint(inside, colour, (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r))

    def polygon(self, pts, colour):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.paint(inside, colour, (min(xs), min(ys), max(xs), max(ys)))


def vgrad(y0, y1, top, bottom):
    def colour(x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(4))
    return colour


# Palette.
NAVY = hexc('#26344A')
BLUE = hexc('#2F6DB5')
BLUE_DARK = hexc('#1F4F8A')
TEAL = hexc('#3AA7A3')
TEAL_LIGHT = hexc('#9ED8D3')
SKY = hexc('#DCEBF7')
CREAM = hexc('#F6F0E4')
SAND = hexc('#E4D3B4')
WOOD = hexc('#C08A55')
WOOD_DARK = hexc('#96643A')
WHITE = hexc('#FFFFFF')
GREY = hexc('#C9CED6')
GREY_DARK = hexc('#7D8591')
INK = hexc('#343434')
CORAL = hexc('#E06A4E')
AMBER = hexc('#F0A81C')
GREEN = hexc('#3E9D5B')
GREEN_DARK = hexc('#2C7443')
RED = hexc('#C9453A')
RED_DARK = hexc('#9E3129')

W, H = 614, 315


def title_minimize():
    c = Canvas(32, 28)
    c.rect(10, 17, 22, 19, hexc('#E8ECF2'), r=1)
    return c.image()


def title_close():
    c = Canvas(32, 28)
    c.line(11, 8, 21, 18, 2.2, hexc('#E8ECF2'))
    c.line(21, 8, 11, 18, 2.2, hexc('#E8ECF2'))
    return c.image()


# A stroke alphabet for the wordmark: each letter is a list of segments in a
# 0..1 box (x right, y down).
LETTERS = {
    'V': [((0, 0), (0.5, 1)), ((0.5, 1), (1, 0))],
    'E': [((0, 0), (0, 1)), ((0, 0), (0.9, 0)), ((0, 0.5), (0.75, 0.5)), ((0, 1), (0.9, 1))],
    'L': [((0, 0), (0, 1)), ((0, 1), (0.85, 1))],
    'M': [((0, 1), (0, 0)), ((0, 0), (0.5, 0.6)), ((0.5, 0.6), (1, 0)), ((1, 0), (1, 1))],
    'R': [((0, 1), (0, 0)), ((0, 0), (0.7, 0)), ((0.7, 0), (0.9, 0.15)), ((0.9, 0.15), (0.9, 0.35)),
          ((0.9, 0.35), (0.7, 0.5)), ((0.7, 0.5), (0, 0.5)), ((0.45, 0.5), (0.95, 1))],
    'A': [((0, 1), (0.5, 0)), ((0.5, 0), (1, 1)), ((0.22, 0.62), (0.78, 0.62))],
}


def letter_o(c, x, y, w, h, width, colour):
    # As tall and as thick as the stroked letters beside it.
    cx, cy, rx, ry = x + w / 2, y + h / 2, w / 2 + width / 2, h / 2 + width / 2
    ix, iy = rx - width, ry - width
    c.paint(lambda px, py: ((px - cx) / rx) ** 2 + ((py - cy) / ry) ** 2 <= 1.0 and
            ((px - cx) / ix) ** 2 + ((py - cy) / iy) ** 2 >= 1.0, colour, (cx - rx, cy - ry, cx + rx, cy + ry))


def maker_logo():
    c = Canvas(160, 48)
    # The mark: three stacked disks (a catalogue database) in a rounded square.
    c.rect(2, 4, 42, 44, BLUE_DARK, r=9)
    for i, top in enumerate((11.0, 19.5, 28.0)):
        c.rect(11, top + 3, 33, top + 8, hexc('#17406F'))
        c.ellipse(22, top + 8, 11, 3.2, hexc('#17406F'))
        c.ellipse(22, top + 3, 11, 3.2, TEAL if i == 0 else hexc('#5A9BE0'))
    # The wordmark.
    x = 50.0
    for ch in 'VELMORA':
        w = 12.5 if ch in 'MO' else 10.0
        if ch == 'O':
            letter_o(c, x, 16, w, 16, 2.6, NAVY)
        else:
            for (ax, ay), (bx, by) in LETTERS[ch]:
                c.line(x + ax * w, 16 + ay * 16, x + bx * w, 16 + by * 16, 2.6, NAVY)
        x += w + 4.0
    return c.image()


def sky_wall(top, bottom):
    return vgrad(0, H, top, bottom)


def slide_tiles():
    c = Canvas(W, H, sky_wall(hexc('#EAF3FA'), hexc('#D3E4F2')))
    # Wall tiles.
    size, gap = 34, 3
    tones = [hexc('#FFFFFF'), hexc('#CFE7EC'), hexc('#A8D6DA')]
    for row in range(7):
        for col in range(19):
            x0, y0 = 6 + col * (size + gap), 6 + row * (size + gap)
            tone = tones[(row * 7 + col * 3 + (row * col) % 5) % 3]
            c.rect(x0, y0, x0 + size, y0 + size, tone, r=3)
    # Floor in perspective.
    c.polygon([(0, 262), (W, 262), (W, H), (0, H)], hexc('#8B9BAA'))
    for i in range(-8, 18):
        c.line(W / 2 + i * 40, 262, W / 2 + i * 80, H, 1.5, hexc('#76879A'))
    c.line(0, 288, W, 288, 1.5, hexc('#76879A'))
    # A basin cabinet and a mirror.
    c.rect(220, 60, 394, 170, hexc('#BFD9E8'), r=14)
    c.rect(228, 68, 386, 162, hexc('#E8F4FA'), r=10)
    c.line(250, 90, 280, 75, 4, WHITE)
    c.rect(200, 196, 414, 262, WOOD, r=6)
    c.line(307, 204, 307, 254, 2, WOOD_DARK)
    c.rect(286, 224, 298, 228, WOOD_DARK, r=2)
    c.rect(316, 224, 328, 228, WOOD_DARK, r=2)
    c.rect(196, 186, 418, 198, WHITE, r=4)
    c.ellipse(307, 190, 60, 7, hexc('#D9E6EE'))
    c.rect(302, 170, 312, 186, GREY_DARK, r=3)
    # A plant.
    c.rect(500, 220, 540, 262, CORAL, r=5)
    for dx, dy, r in ((-14, -18, 16), (12, -22, 15), (0, -38, 17), (-4, -8, 12), (16, -6, 11)):
        c.circle(520 + dx, 214 + dy, r, GREEN if (dx + dy) % 2 else GREEN_DARK)
    return c.image()


def slide_kitchen():
    c = Canvas(W, H, sky_wall(hexc('#FBF6EC'), hexc('#EFE4CF')))
    # Upper cabinets and hood.
    for i in range(6):
        x0 = 36 + i * 92
        if i in (2, 3):
            continue
        c.rect(x0, 28, x0 + 86, 118, hexc('#F2F2EE'), r=4)
        c.rect(x0 + 4, 32, x0 + 82, 114, hexc('#E2E4E0'), r=3)
        c.rect(x0 + 38, 98, x0 + 48, 102, GREY_DARK, r=2)
    c.polygon([(232, 110), (394, 110), (370, 70), (256, 70)], GREY)
    c.rect(290, 20, 336, 70, hexc('#B8BEC7'))
    # Splashback tiles.
    for col in range(28):
        for row in range(3):
            x0 = 30 + col * 20 + (10 if row % 2 else 0)
            if x0 + 18 > 590:
                continue
            c.rect(x0, 132 + row * 14, x0 + 18, 144 + row * 14, hexc('#E9DCC4'), r=2)
    # Base cabinets, worktop, oven.
    c.rect(30, 190, 584, 200, hexc('#5C4632'), r=2)
    for i in range(6):
        x0 = 36 + i * 92
        c.rect(x0, 204, x0 + 86, 290, WOOD if i not in (2,) else hexc('#3B4048'), r=4)
        if i == 2:
            c.rect(x0 + 8, 222, x0 + 78, 276, hexc('#1E2227'), r=4)
            c.rect(x0 + 12, 226, x0 + 74, 272, hexc('#F0A81C', 70), r=3)
            c.rect(x0 + 14, 210, x0 + 72, 215, GREY, r=2)
        else:
            c.rect(x0 + 14, 212, x0 + 72, 216, WOOD_DARK, r=2)
    c.rect(0, 290, W, H, hexc('#9A8C78'))
    # Pan and bowl on the worktop.
    c.ellipse(260, 184, 26, 6, INK)
    c.rect(234, 172, 286, 184, INK, r=3)
    c.line(286, 176, 320, 172, 4, INK)
    c.ellipse(470, 180, 22, 10, CORAL)
    c.rect(448, 170, 492, 180, CREAM)
    c.circle(462, 170, 6, AMBER)
    c.circle(476, 168, 6, RED)
    return c.image()


def slide_interior():
    c = Canvas(W, H, sky_wall(hexc('#E9EEF5'), hexc('#DCE3EE')))
    c.rect(0, 250, W, H, WOOD)
    for i in range(0, W, 46):
        c.line(i, 250, i, H, 1.5, WOOD_DARK)
    c.rect(0, 244, W, 252, WHITE)
    # Window.
    c.rect(420, 40, 560, 170, WHITE, r=4)
    c.rect(428, 48, 552, 162, vgrad(48, 162, hexc('#9FCBEF'), hexc('#D9ECF9')))
    c.line(490, 48, 490, 162, 4, WHITE)
    c.line(428, 105, 552, 105, 4, WHITE)
    # Picture frame.
    c.rect(150, 54, 262, 126, WOOD_DARK, r=2)
    c.rect(156, 60, 256, 120, hexc('#F6E7C8'))
    c.polygon([(160, 116), (196, 76), (226, 106), (240, 92), (252, 116)], TEAL)
    c.circle(238, 74, 7, AMBER)
    # Sofa.
    c.rect(96, 160, 330, 214, hexc('#4F7CAC'), r=16)
    c.rect(80, 188, 346, 236, hexc('#416A95'), r=14)
    c.rect(108, 196, 208, 226, hexc('#5D8BBC'), r=10)
    c.rect(216, 196, 318, 226, hexc('#5D8BBC'), r=10)
    c.rect(94, 236, 104, 250, INK)
    c.rect(322, 236, 332, 250, INK)
    c.rect(130, 172, 170, 200, CORAL, r=8)
    # Lamp.
    c.line(382, 112, 382, 246, 4, INK)
    c.ellipse(382, 246, 18, 4, INK)
    c.polygon([(360, 116), (404, 116), (394, 80), (370, 80)], AMBER)
    # Plant.
    c.rect(574, 204, 606, 246, hexc('#E9EEF5'))
    c.rect(576, 206, 604, 246, CREAM, r=4)
    for dx, dy, r in ((-10, -14, 13), (8, -18, 12), (0, -30, 12)):
        c.circle(590 + dx, 200 + dy, r, GREEN if dx else GREEN_DARK)
    return c.image()


def slide_appliances():
    c = Canvas(W, H, sky_wall(hexc('#EEF2F6'), hexc('#DDE4EC')))
    c.rect(0, 272, W, H, hexc('#A3AEBB'))
    # Fridge.
    c.rect(58, 28, 192, 272, GREY, r=11)
    c.rect(60, 30, 190, 272, hexc('#F4F6F9'), r=10)
    c.line(62, 118, 188, 118, 3, GREY)
    c.rect(170, 60, 176, 100, GREY_DARK, r=3)
    c.rect(170, 136, 176, 196, GREY_DARK, r=3)
    # Washing machine.
    c.rect(236, 126, 370, 272, GREY, r=11)
    c.rect(238, 128, 368, 272, WHITE, r=10)
    c.rect(238, 128, 368, 156, hexc('#DDE3EA'), r=10)
    c.rect(238, 146, 368, 156, hexc('#DDE3EA'))
    c.circle(256, 142, 5, TEAL)
    c.rect(300, 137, 350, 147, NAVY, r=3)
    c.circle(303, 213, 44, GREY)
    c.circle(303, 213, 36, hexc('#4F7CAC'))
    c.ellipse(292, 200, 14, 9, hexc('#8DB3DA'))
    # Counter with a microwave and a kettle.
    c.rect(410, 196, 580, 272, WOOD, r=4)
    c.rect(404, 188, 586, 198, hexc('#5C4632'), r=2)
    c.rect(416, 118, 530, 188, INK, r=8)
    c.rect(424, 126, 496, 180, hexc('#2B3C50'), r=5)
    c.line(432, 134, 450, 128, 3, hexc('#4A6178'))
    c.circle(513, 140, 5, GREY)
    c.rect(506, 156, 520, 172, GREY_DARK, r=2)
    c.rect(540, 150, 574, 188, CORAL, r=10)
    c.line(574, 160, 584, 176, 4, CORAL)
    c.rect(548, 142, 566, 150, INK, r=2)
    return c.image()


def slide_materials():
    c = Canvas(W, H, sky_wall(hexc('#F4F1EC'), hexc('#E8E2D8')))
    swatches = []
    for row in range(2):
        for col in range(3):
            swatches.append((52 + col * 180, 34 + row * 140))

    def wood(x0, y0):
        c.rect(x0, y0, x0 + 150, y0 + 116, hexc('#C89660'), r=10)
        for i in range(7):
            yy = y0 + 14 + i * 15
            c.line(x0 + 8, yy, x0 + 142, yy + (4 if i % 2 else -3), 2, hexc('#A87744'))

    def marble(x0, y0):
        c.rect(x0, y0, x0 + 150, y0 + 116, hexc('#F3F3F1'), r=10)
        c.line(x0 + 14, y0 + 96, x0 + 70, y0 + 40, 2, hexc('#B9BEC6'))
        c.line(x0 + 70, y0 + 40, x0 + 136, y0 + 20, 1.6, hexc('#B9BEC6'))
        c.line(x0 + 60, y0 + 108, x0 + 126, y0 + 70, 1.4, hexc('#CDD1D7'))

    def fabric(x0, y0):
        c.rect(x0, y0, x0 + 150, y0 + 116, hexc('#5D8BBC'), r=10)
        for i in range(9):
            for j in range(7):
                c.circle(x0 + 12 + i * 16, y0 + 12 + j * 16, 2.2, hexc('#8DB3DA'))

    def brick(x0, y0):
        c.rect(x0, y0, x0 + 150, y0 + 116, hexc('#E9DCC8'), r=10)
        for row in range(6):
            for k in range(5):
                bx = x0 + 6 + k * 30 - (15 if row % 2 else 0)
                lo, hi = max(bx, x0 + 6), min(bx + 27, x0 + 144)
                if hi - lo > 6:
                    c.rect(lo, y0 + 6 + row * 18, hi, y0 + 21 + row * 18, CORAL, r=2)

    def tiles(x0, y0):
        c.rect(x0, y0, x0 + 150, y0 + 116, hexc('#2F6DB5'), r=10)
        for i in range(4):
            for j in range(3):
                c.rect(x0 + 8 + i * 35, y0 + 8 + j * 34, x0 + 38 + i * 35, y0 + 38 + j * 34,
                       TEAL_LIGHT if (i + j) % 2 else WHITE, r=3)

    def stone(x0, y0):
        c.rect(x0, y0, x0 + 150, y0 + 116, hexc('#8E9690'), r=10)
        for cx, cy, rx, ry in ((34, 30, 22, 16), (86, 34, 26, 18), (128, 40, 14, 20), (40, 82, 28, 20),
                               (100, 86, 34, 18)):
            c.ellipse(x0 + cx, y0 + cy, rx, ry, hexc('#A9B0AA'))

    for (x0, y0), draw in zip(swatches, (wood, marble, fabric, brick, tiles, stone)):
        c.rect(x0 + 4, y0 + 6, x0 + 154, y0 + 122, hexc('#000000', 28), r=10)
        draw(x0, y0)
    return c.image()


def slide_design():
    c = Canvas(W, H, vgrad(0, H, hexc('#1F4F8A'), hexc('#183E6E')))
    for x in range(0, W, 20):
        c.line(x, 0, x, H, 1, hexc('#FFFFFF', 22))
    for y in range(0, H, 20):
        c.line(0, y, W, y, 1, hexc('#FFFFFF', 22))
    ink = hexc('#EAF2FB')
    # A floor plan: walls, a door swing, a window and the furniture.
    c.line(120, 40, 500, 40, 6, ink)
    c.line(500, 40, 500, 280, 6, ink)
    c.line(120, 280, 500, 280, 6, ink)
    c.line(120, 40, 120, 160, 6, ink)
    c.line(120, 214, 120, 280, 6, ink)
    c.paint(lambda x, y: 52 * 52 - 200 <= (x - 120) ** 2 + (y - 214) ** 2 <= 52 * 52 + 100 and x >= 120 and y <= 214,
            hexc('#EAF2FB', 160), (120, 160, 175, 214))
    c.line(120, 214, 172, 214, 2, ink)
    c.line(300, 40, 390, 40, 10, hexc('#1F4F8A'))
    c.line(300, 37, 390, 37, 1.5, ink)
    c.line(300, 43, 390, 43, 1.5, ink)
    c.line(300, 40, 300, 220, 3, ink)
    c.rect(150, 232, 290, 270, hexc('#EAF2FB', 60), r=6)
    c.rect(326, 56, 486, 116, hexc('#EAF2FB', 60), r=4)
    for i in range(4):
        c.rect(330 + i * 39, 60, 364 + i * 39, 112, hexc('#EAF2FB', 50), r=3)
    c.rect(360, 170, 470, 250, hexc('#EAF2FB', 50), r=8)
    c.circle(415, 210, 20, hexc('#EAF2FB', 90))
    c.rect(150, 60, 240, 150, hexc('#EAF2FB', 45), r=6)
    # Dimension line.
    c.line(120, 300, 500, 300, 1.5, TEAL_LIGHT)
    c.line(120, 294, 120, 306, 1.5, TEAL_LIGHT)
    c.line(500, 294, 500, 306, 1.5, TEAL_LIGHT)
    # A pointer.
    c.polygon([(520, 150), (520, 186), (529, 178), (536, 192), (541, 190), (534, 176), (546, 176)], WHITE)
    return c.image()


def final_ok():
    c = Canvas(128, 128)
    c.circle(64, 64, 60, GREEN_DARK)
    c.circle(64, 64, 56, GREEN)
    c.line(38, 66, 56, 84, 11, WHITE)
    c.line(56, 84, 92, 46, 11, WHITE)
    return c.image()


def final_fail():
    c = Canvas(128, 128)
    c.circle(64, 64, 60, RED_DARK)
    c.circle(64, 64, 56, RED)
    c.line(44, 44, 84, 84, 11, WHITE)
    c.line(84, 44, 44, 84, 11, WHITE)
    return c.image()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    pictures = {
        'wiz_minimize.png': title_minimize,
        'wiz_close.png': title_close,
        'wiz_maker_logo.png': maker_logo,
        'wiz_slide1.png': slide_tiles,
        'wiz_slide2.png': slide_kitchen,
        'wiz_slide3.png': slide_interior,
        'wiz_slide4.png': slide_appliances,
        'wiz_slide5.png': slide_materials,
        'wiz_slide6.png': slide_design,
        'wiz_final_ok.png': final_ok,
        'wiz_final_fail.png': final_fail,
    }
    only = set(sys.argv[1:])
    for name, draw in pictures.items():
        if only and name not in only:
            continue
        write_png(os.path.join(here, name), draw())


if __name__ == '__main__':
    main()
