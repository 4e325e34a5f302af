#pragma once
// The contrast ratio of two colours as readability guides define it: the
// lighter colour's relative luminance plus 0.05 over the darker one's.
// 4.5:1 is what ordinary text needs to be read easily.
#include <QColor>
#include <algorithm>
#include <cmath>

namespace zyntest {

inline double RelativeLuminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double ContrastRatio(QRgb a, QRgb b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace zyntest
