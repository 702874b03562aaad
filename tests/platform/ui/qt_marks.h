#pragma once
// How a picture of a window shows that a button is marked: the default
// button's frame and the focus frame are drawn in the colour scheme's
// highlight, a saturated blue in the standard and in the dark scheme, which
// a plain button and its text never show.
#include <QColor>
#include <QImage>
#include <QRect>

namespace testqt {

// How many pixels of the area (in the picture) are in the highlight's blue.
inline long HighlightPixels(const QImage& picture, const QRect& area) {
    const QRect r = area.intersected(picture.rect());
    long n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = QColor::fromRgb(picture.pixel(x, y));
            n += c.hsvSaturation() >= 80 && c.hsvHue() >= 185 && c.hsvHue() <= 220;
        }
    return n;
}

}  // namespace testqt
