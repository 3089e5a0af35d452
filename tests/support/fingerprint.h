// A deterministic fingerprint-like 8-bit image for codec tests and
// benchmarks: dark ridges about 9 pixels apart (500 ppi) whose direction
// turns smoothly around a core and a delta, on a light background outside an
// elliptical finger area, with pixel noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<unsigned char> fingerprint_image(int width, int height,
                                                    std::uint32_t seed = 1) {
    std::vector<unsigned char> img(static_cast<size_t>(width) * height);
    std::uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&state]() {  // xorshift32, uniform in [-1, 1)
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    };
    const double pi = 3.14159265358979323846;
    const double cx = 0.5 * width, cy = 0.45 * height;         // core
    const double dx = 0.35 * width, dy = 0.75 * height;        // delta
    const double ax = 0.42 * width, ay = 0.47 * height;        // finger ellipse
    const double period = 9.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Ridge phase: distance from the core, bent by slow waves, plus a
            // turn around core and delta so ridge orientation follows a loop.
            const double u = x + 6.0 * std::sin(y / 37.0);
            const double v = y + 5.0 * std::sin(x / 29.0);
            const double r = std::hypot(u - cx, 1.25 * (v - cy));
            const double turn = std::atan2(v - cy, u - cx) - std::atan2(v - dy, u - dx);
            const double phase = 2.0 * pi * r / period + turn;
            double value = 128.0 - 85.0 * std::cos(phase);
            const double ex = (x - cx) / ax, ey = (y - 0.5 * height) / ay;
            const double edge = ex * ex + ey * ey;
            if (edge > 1.0) {
                value = 225.0;  // paper around the finger
            } else if (edge > 0.85) {
                const double fade = (edge - 0.85) / 0.15;
                value = value * (1.0 - fade) + 225.0 * fade;
            }
            value += 12.0 * noise();
            if (value < 0.0) value = 0.0;
            if (value > 255.0) value = 255.0;
            img[static_cast<size_t>(y) * width + x] = static_cast<unsigned char>(value + 0.5);
        }
    }
    return img;
}

}  // namespace testsupport
