#!/usr/bin/env python3
"""Draws the message window's pictures as PNG files (standard library only).

Each picture is a list of layers (shape, colour), painted in order with 4x4
supersampling. Run it from anywhere; it writes next to itself:

    msg_logo.png      title-bar logo (24 x 24)
    msg_question.png  question illustration (64 x 64)
    msg_warning.png   warning illustration (64 x 64)
"""
import math
import os
import struct
import zlib

SS = 4  # samples per pixel along each axis


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def capsule(ax, ay, bx, by, r):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
        t = max(0.0, min(1.0, t))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= r * r
    return inside


def arc(cx, cy, r0, r1, a0, a1):
    """Ring between radii r0..r1, angles a0..a1 in degrees (counter-clockwise, y up)."""
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r0 * r0 <= d2 <= r1 * r1):
            return False
        a = math.degrees(math.atan2(-(y - cy), x - cx))
        return a0 <= a <= a1
    return inside


def rounded_triangle(points, radius):
    """Triangle grown from an inset triangle by `radius` (rounded corners)."""
    def inside_tri(x, y, pts):
        sign = None
        for i in range(3):
            (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % 3]
            c = (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0)
            s = c >= 0
            if sign is None:
                sign = s
            elif s != sign:
                return False
        return True

    edges = [capsule(*points[i], *points[(i + 1) % 3], radius) for i in range(3)]
    return lambda x, y: inside_tri(x, y, points) or any(e(x, y) for e in edges)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def hex_rgba(text):
    text = text.lstrip('#')
    if len(text) == 6:
        text += 'FF'
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4, 6))


def render(width, height, layers):
    rows = []
    for py in range(height):
        row = bytearray([0])  # filter type: none
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    colour = None
                    for shape, c in reversed(layers):
                        if shape(x, y):
                            colour = c
                            break
                    if colour:
                        a = colour[3] / 255.0
                        acc[0] += colour[0] * a
                        acc[1] += colour[1] * a
                        acc[2] += colour[2] * a
                        acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(alpha * 255)])
        rows.append(bytes(row))
    return width, height, b''.join(rows)


def write_png(path, image):
    width, height, raw = image

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


BLUE = hex_rgba('#2F6DB5')
BLUE_DARK = hex_rgba('#1F4F8A')
TEAL = hex_rgba('#3AA7A3')
WHITE = hex_rgba('#FFFFFF')
AMBER = hex_rgba('#F0A81C')
AMBER_DARK = hex_rgba('#C9850A')
INK = hex_rgba('#343434')


def logo():
    # Three stacked disks: a database in a simple flat style.
    layers = []
    for i, top in enumerate((4.0, 9.5, 15.0)):
        colour = TEAL if i == 0 else BLUE
        layers.append((union(rect(4, top + 2.5, 20, top + 6.5), ellipse(12, top + 6.5, 8, 2.5)), BLUE_DARK))
        layers.append((ellipse(12, top + 2.5, 8, 2.5), colour))
    return render(24, 24, layers)


def question():
    mark = union(
        arc(32, 25, 6.5, 13, -48, 180),
        capsule(39.0, 33.5, 33.0, 38.5, 3.2),
        capsule(32.0, 38.0, 32.0, 42.0, 3.2),
    )
    return render(64, 64, [
        (circle(32, 32, 30), BLUE_DARK),
        (circle(32, 32, 28), BLUE),
        (mark, WHITE),
        (circle(32, 50.5, 3.8), WHITE),
    ])


def warning():
    outer = [(32, 6), (60, 55), (4, 55)]
    inner = [(32, 9.5), (56.5, 53), (7.5, 53)]
    return render(64, 64, [
        (rounded_triangle(outer, 3.0), AMBER_DARK),
        (rounded_triangle(inner, 2.0), AMBER),
        (capsule(32, 23, 32, 39, 3.4), INK),
        (circle(32, 47, 3.6), INK),
    ])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, 'msg_logo.png'), logo())
    write_png(os.path.join(here, 'msg_question.png'), question())
    write_png(os.path.join(here, 'msg_warning.png'), warning())


if __name__ == '__main__':
    main()
