#pragma once
// How a picture of a window shows that a button is marked: the default
// button's frame and the focus frame are drawn in the colour scheme's
// highlight, a saturated blue in the standard and in the dark scheme, which
// a plain button and its text never show.
#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

// WCAG contrast ratio of two colours (1 to 21).
inline double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How the focus ring of a focused button (its area in the picture) stands
// out, read on the middle row of its left edge: its outermost pixel against
// what the button sits on (3 pixels further out), its innermost one against
// the face (the row 14 pixels in, where no text reaches). A row that shows
// no ring (its edge is the face's colour) gives 1 for both.
struct RingContrast {
    double ground = 1, face = 1;
};
inline RingContrast FocusRingContrast(const QImage& picture, const QRect& button) {
    const int y = button.center().y();
    const int left = button.left();
    if (left < 3 || button.width() < 30 || !picture.rect().contains(left + 14, y)) return {};
    auto at = [&](int x) { return QColor::fromRgb(picture.pixel(x, y)); };
    auto differ = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24;
    };
    const QColor ground = at(left - 3), face = at(left + 14);
    int inner = left;
    while (inner + 1 < left + 14 && differ(at(inner + 1), face)) ++inner;
    if (!differ(at(left), face)) return {};
    return {Contrast(at(left), ground), Contrast(at(inner), face)};
}

}  // namespace testqt
