#!/usr/bin/env python3
"""Draws the window's small images (check box indicators, combo arrow, send icon) and the
program's icon as PNGs, and the icon again as a Windows .ico.

Run from this folder: python3 make_images.py. Pure Python (zlib only); shapes are drawn by
signed-distance tests on a 4x4 supersampled grid for clean anti-aliased edges. Each image also
gets an @2x variant, the same shapes drawn at twice the pixels, which the toolkit picks on screens
that scale the window by 2.
"""
import math
import struct
import zlib

SS = 4  # supersampling per axis


def png(path, w, h, pixels):
    with open(path, "wb") as f:
        f.write(png_bytes(w, h, pixels))


SCALE = 1  # device pixels per image pixel; main() draws each image at 1 and at 2


def render(w, h, layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b, a)); later layers paint over earlier.
    w and h are in image pixels; the result has SCALE times as many pixels each way."""
    out = []
    for py in range(h * SCALE):
        for px in range(w * SCALE):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) / SCALE
                    y = (py + (sy + 0.5) / SS) / SCALE
                    col = (0, 0, 0, 0)
                    for inside, c in layers:
                        if inside(x, y):
                            col = c
                    a = col[3] / 255.0
                    acc[0] += col[0] * a
                    acc[1] += col[1] * a
                    acc[2] += col[2] * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                out += [round(acc[0] / n / a), round(acc[1] / n / a), round(acc[2] / n / a),
                        round(a * 255)]
            else:
                out += [0, 0, 0, 0]
    return out


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def polyline(points, width):
    def inside(x, y):
        return any(segment_dist(x, y, *points[i], *points[i + 1]) <= width / 2
                   for i in range(len(points) - 1))
    return inside


def polygon(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                c = not c
        return c
    return inside


BLUE = (0, 144, 255, 255)
BLUE_DARK = (0, 112, 214, 255)
BORDER = (160, 170, 184, 255)
WHITE = (255, 255, 255, 255)


def checkbox(size, checked, hover):
    s = size
    edge = BLUE if hover else BORDER
    if checked:
        fill = BLUE_DARK if hover else BLUE
        tick = polyline([(s * 0.26, s * 0.52), (s * 0.43, s * 0.68), (s * 0.75, s * 0.34)],
                        s * 0.11)
        return render(s, s, [(rounded_rect(1, 1, s - 1, s - 1, s * 0.18), fill), (tick, WHITE)])
    return render(s, s, [(rounded_rect(1, 1, s - 1, s - 1, s * 0.18), edge),
                         (rounded_rect(2.5, 2.5, s - 2.5, s - 2.5, s * 0.12), WHITE)])


def point_checkbox(size, checked):
    s = size
    c = s / 2
    if checked:
        return render(s, s, [(circle(c, c, c - 0.5), BLUE), (circle(c, c, c * 0.42), WHITE)])
    return render(s, s, [(circle(c, c, c - 0.5), BORDER), (circle(c, c, c - 2), WHITE)])


def arrow():
    w, h = 21, 11
    return w, h, render(w, h, [(polyline([(5, 3), (10.5, 8), (16, 3)], 2.2), (102, 112, 128, 255))])


def send_icon():
    s = 24
    plane = polygon([(3, 4), (21, 12), (3, 20), (5.5, 12)])
    notch = polygon([(5.5, 12), (12, 12), (5.5, 12.8)])
    return s, s, render(s, s, [(plane, (0, 162, 255, 255)), (notch, WHITE)])


def rounded_polygon(points, r):
    """A convex polygon grown by r on every side: its corners come out round."""
    poly = polygon(points)
    n = len(points)

    def inside(x, y):
        return poly(x, y) or any(segment_dist(x, y, *points[i], *points[(i + 1) % n]) <= r
                                 for i in range(n))
    return inside


def app_icon(s):
    """The program's icon, s pixels square: the face of a 9-pin serial socket on a rounded blue
    tile. Below 32 pixels nine pins blur into a stripe, so small sizes get five larger ones."""
    k = s / 24.0
    tile = rounded_rect(s * 0.06, s * 0.06, s * 0.94, s * 0.94, s * 0.18)
    shell = rounded_polygon([(5.4 * k, 8 * k), (18.6 * k, 8 * k), (15.8 * k, 15.6 * k),
                             (8.2 * k, 15.6 * k)], 1.4 * k)
    layers = [(tile, BLUE), (shell, WHITE)]
    if s >= 32:
        rows, step, r = [(5, 10.4), (4, 13.6)], 2.4, 0.95
    else:
        rows, step, r = [(3, 10.3), (2, 13.7)], 3.6, 1.25
    for n, y in rows:
        for i in range(n):
            layers.append((circle((12 + (i - (n - 1) / 2) * step) * k, y * k, r * k), BLUE))
    return render(s, s, layers)


def png_bytes(w, h, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(path, images):
    """A Windows icon file holding every (size, RGBA pixels) given. Sizes below 256 are stored
    as 32-bit bitmaps, which every Windows reader and resource compiler takes; 256 as PNG, as
    Windows itself stores its large icons."""
    entries = []
    for s, pixels in images:
        if s >= 256:
            data = png_bytes(s, s, pixels)
        else:
            # BITMAPINFOHEADER (height counts the colour rows and the mask rows), BGRA rows
            # from the bottom up, then a 1-bit transparency mask padded to 4 bytes a row.
            header = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, 32, 0, 0, 0, 0, 0, 0)
            rows = []
            for y in reversed(range(s)):
                row = pixels[y * s * 4:(y + 1) * s * 4]
                rows.append(b"".join(bytes((row[i + 2], row[i + 1], row[i], row[i + 3]))
                                     for i in range(0, len(row), 4)))
            mask_stride = (s + 31) // 32 * 4
            mask = []
            for y in reversed(range(s)):
                bits = bytearray(mask_stride)
                for x in range(s):
                    if pixels[(y * s + x) * 4 + 3] == 0:
                        bits[x // 8] |= 0x80 >> (x % 8)
                mask.append(bytes(bits))
            data = header + b"".join(rows) + b"".join(mask)
        entries.append((s, data))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for s, data in entries:
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(data for _, data in entries))


def main():
    global SCALE
    for SCALE, suffix in [(1, ""), (2, "@2x")]:
        draw_images(suffix)
    SCALE = 1
    # The window's icon (the toolkit picks @2x on scaled screens), the icon of the Windows
    # program file, and the icon of the Linux application-menu entry.
    icons = {s: app_icon(s) for s in (16, 20, 24, 32, 40, 48, 64, 128, 256)}
    png("portolan.png", 64, 64, icons[64])
    png("portolan@2x.png", 128, 128, icons[128])
    ico("portolan.ico", sorted(icons.items()))
    png("../../../packaging/portolan.png", 128, 128, icons[128])


def draw_images(suffix):
    def save(name, w, h, pixels):
        png(name + suffix + ".png", w * SCALE, h * SCALE, pixels)

    for name, checked, hover in [("Checkbox_uncheck", False, False),
                                 ("Checkbox_uncheck_hover", False, True),
                                 ("Checkbox_check", True, False),
                                 ("Checkbox_check_hover", True, True)]:
        save(name, 26, 26, checkbox(26, checked, hover))
    save("Checkbox_point_uncheck", 18, 18, point_checkbox(18, False))
    save("Checkbox_point_check", 18, 18, point_checkbox(18, True))
    w, h, px = arrow()
    save("ComboBox-downArrow", w, h, px)
    w, h, px = send_icon()
    save("Send", w, h, px)


if __name__ == "__main__":
    main()
