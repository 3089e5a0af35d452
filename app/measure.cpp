/*
 * Turns two image points, or the pixel under the cursor, into lengths and an angle, then into
 * display texts. measure_line computes a Measurement once; measurement_text and measurement_label
 * only format it, choosing their wording by whether mm holds a value. Numbers follow the default
 * locale, so the decimal sign can be a comma.
 */
#include "app/measure.h"

#include <QLocale>

#include <cmath>
#include <numbers>

namespace lorimel {

namespace {

QString fixed(double value, int decimals) { return QLocale().toString(value, 'f', decimals); }

}  // namespace

std::optional<double> millimetres(double pixels, int ppi) {
    if (ppi <= 0) return std::nullopt;
    return pixels * 25.4 / ppi;
}

Measurement measure_line(QPointF from, QPointF to, int ppi) {
    Measurement m;
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    m.pixels = std::hypot(dx, dy);
    // dy is negated because y grows downwards: (0,0) to (10,-10) gives 45. A zero-length line gets
    // 0.
    m.degrees = m.pixels > 0 ? std::atan2(-dy, dx) * 180.0 / std::numbers::pi : 0.0;
    // Straight left, -dy is -0.0 and atan2 yields -180, which becomes 180.
    if (m.degrees <= -180.0) m.degrees += 360.0;
    m.mm = millimetres(m.pixels, ppi);
    // Must be set whenever mm is: measurement_text dereferences inches after testing mm alone.
    if (m.mm) m.inches = *m.mm / 25.4;
    return m;
}

QString measurement_text(const Measurement &m) {
    QString text = "Line: " + fixed(m.pixels, 1) + " px";
    if (m.mm)
        text += " = " + fixed(*m.mm, 2) + " mm = " + fixed(*m.inches, 3) + " in";
    else
        text += " (no resolution in the file)";
    return text + ", angle " + fixed(m.degrees, 1) + QChar(0x00B0);
}

QString measurement_label(const Measurement &m) {
    const QString length = m.mm ? fixed(*m.mm, 2) + " mm" : fixed(m.pixels, 1) + " px";
    return length + ", " + fixed(m.degrees, 1) + QChar(0x00B0);
}

QString readout_text(const PixelUnderCursor &p, int ppi) {
    QString text = QStringLiteral("x %1, y %2 px").arg(p.x).arg(p.y);
    // Half a pixel reaches the centre: column 0 at 254 ppi reads 0.05 mm.
    const auto mx = millimetres(p.x + 0.5, ppi);
    const auto my = millimetres(p.y + 0.5, ppi);
    if (mx && my)
        text += " = " + fixed(*mx, 2) + ", " + fixed(*my, 2) + " mm";
    else
        text += " (no resolution)";
    if (p.gray)
        text += QStringLiteral(", gray %1").arg(qGray(p.value));
    else
        text += QStringLiteral(", RGB %1 %2 %3").arg(qRed(p.value)).arg(qGreen(p.value)).arg(qBlue(p.value));
    return text;
}

}  // namespace lorimel
