// Running the independent reference tools (netpbm, OpenJPEG's utilities,
// ImageMagick) from tests, and reading their plain-text PNM output.
#pragma once

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ToolResult {
    int status = -1;
    std::vector<unsigned char> out;
};

// Runs a shell command line and collects its standard output.
inline ToolResult run_tool(const std::string &command) {
    ToolResult r;
    std::FILE *p = ::popen(command.c_str(), "r");
    if (p == nullptr) return r;
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.insert(r.out.end(), buf, buf + n);
    const int raw = ::pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

inline bool tool_available(const std::string &name) {
    return run_tool("command -v " + name + " >/dev/null 2>&1").status == 0;
}

inline std::string shell_quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// An image as a plain PNM (P1, P2, P3) carries it: samples row by row,
// `channels` per pixel, 0..maxval; P1 is given as gray 0 (black) / 1 (white).
struct PlainImage {
    int width = 0;
    int height = 0;
    int maxval = 0;
    int channels = 0;
    std::vector<int> samples;

    // Planar layout of the library (red, green, blue planes), samples as they are.
    std::vector<unsigned char> planar() const {
        const std::size_t n = static_cast<std::size_t>(width) * height;
        std::vector<unsigned char> p(3 * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                p[c * n + i] = static_cast<unsigned char>(
                    channels == 3 ? samples[3 * i + c] : samples[i]);
        return p;
    }
};

inline std::optional<PlainImage> parse_plain_pnm(const std::vector<unsigned char> &bytes) {
    std::size_t pos = 0;
    auto skip = [&] {
        while (pos < bytes.size()) {
            if (std::isspace(bytes[pos])) {
                ++pos;
            } else if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&]() -> std::optional<int> {
        skip();
        if (pos >= bytes.size() || !std::isdigit(bytes[pos])) return std::nullopt;
        int v = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos])) v = v * 10 + (bytes[pos++] - '0');
        return v;
    };
    if (bytes.size() < 2 || bytes[0] != 'P') return std::nullopt;
    const char kind = static_cast<char>(bytes[1]);
    if (kind < '1' || kind > '3') return std::nullopt;
    pos = 2;
    PlainImage img;
    auto w = number(), h = number();
    if (!w || !h) return std::nullopt;
    img.width = *w;
    img.height = *h;
    img.channels = kind == '3' ? 3 : 1;
    if (kind == '1') {
        img.maxval = 1;
    } else {
        auto m = number();
        if (!m) return std::nullopt;
        img.maxval = *m;
    }
    const std::size_t count = static_cast<std::size_t>(img.width) * img.height * img.channels;
    for (std::size_t i = 0; i < count; ++i) {
        if (kind == '1') {
            skip();
            if (pos >= bytes.size()) return std::nullopt;
            img.samples.push_back(bytes[pos++] == '1' ? 0 : 1);
        } else {
            auto v = number();
            if (!v) return std::nullopt;
            img.samples.push_back(*v);
        }
    }
    return img;
}

}  // namespace testsupport
