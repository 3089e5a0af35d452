// Running lorimel-cli and reference tools, and comparing the images they leave.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "imagelib/imagelib.h"
#include "support/temp_dir.h"

// Starts programs and collects what they print, makes and decodes test pictures, and compares
// images for the command line tests. run_program is the base: cli puts the tested program in
// front, while magick_make and magick_decode use it to run ImageMagick as an independent writer
// and reader. Pictures travel as Image values and reach the disk as binary PPM. The probe
// functions call the library in this process, so a test can skip what the library cannot do yet.
// Helper files go into the caller's scratch folder and are removed again, which keeps listing
// exact.
extern char **environ;

namespace clitest {

namespace fs = std::filesystem;

// When the program could not be started, status stays -1 and err holds the reason, so a check for
// a given exit status fails with a readable message.
struct Result {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A missing file gives an empty string, not an error. Binary mode keeps carriage returns, which
// the side file checks rely on.
inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program with its standard output and error captured in files of `scratch`.
inline Result run_program(const std::vector<std::string> &argv, const fs::path &scratch) {
    // The names are fixed, so two runs at the same time need different scratch folders.
    const std::string out = (scratch / ".stdout").string();
    const std::string err = (scratch / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so a program that asks for input gets end of file instead of
    // hanging the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // These pointers lead into argv, which outlives the spawn. The list has to end with a null
    // pointer.
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    Result run;
    // posix_spawn does not search PATH, so argv must be non-empty and start with a full path.
    // Passing environ lets variables set by a test reach the program.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A non-zero code means there is no child to wait for.
    if (rc != 0) {
        run.err = "cannot start " + argv[0];
        return run;
    }
    int wstatus = 0;
    // Waiting first makes sure the output is complete when it is read. As it goes to files and not
    // pipes, a long output cannot block the child.
    waitpid(pid, &wstatus, 0);
    // A program ended by a signal has no exit status and is reported as -1.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    // Removed so that a later listing of the folder shows only what the program itself left.
    fs::remove(out);
    fs::remove(err);
    return run;
}

inline Result cli(std::vector<std::string> args, const fs::path &scratch) {
    args.insert(args.begin(), LORIMEL_CLI);
    return run_program(args, scratch);
}

// 8-bit RGB image, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // Three bytes a pixel, row after row: in a picture 24 wide, at(3, 3, 2) is byte (3 x 24 + 3) x
    // 3 + 2 = 227. Nothing checks the range, so the caller must stay inside the picture.
    std::uint8_t at(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
    // Plain average, cut to a whole number: (250, 0, 0) gives 83.
    int gray(int x, int y) const { return (at(x, y, 0) + at(x, y, 1) + at(x, y, 2)) / 3; }
};

// A colourful, mostly smooth picture: every channel differs, so swapped
// channels or mirrored rows show.
inline Image pattern(int width, int height) {
    Image img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = &img.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // The waves stay within 28 to 228 and 38 to 218, so the casts lose only fractions; the
            // third channel wraps at 256 and brings in sharp edges.
            p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(x / 7.0));
            p[1] = static_cast<std::uint8_t>(128 + 90 * std::cos(y / 5.0));
            p[2] = static_cast<std::uint8_t>((x * 2 + y) & 0xff);
        }
    return img;
}

// A fingerprint-like gray picture: ridges whose direction turns slowly across
// the image, the content the WSQ codec is made for.
inline Image ridges(int width, int height) {
    Image img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double phase = std::cos(y / 40.0) * x + std::sin(x / 50.0) * y;
            const auto v = static_cast<std::uint8_t>(128 + 90 * std::sin(phase / 2.5));
            // The same value in all three channels, so any one of them can serve as the gray
            // value.
            for (int c = 0; c < 3; ++c) img.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = v;
        }
    return img;
}

inline void write_ppm(const std::string &path, const Image &img) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << img.width << ' ' << img.height << "\n255\n";
    // The samples follow the header's last line feed directly, already in the order PPM wants.
    out.write(reinterpret_cast<const char *>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
}

// Binary PPM with maxval 255 (what ImageMagick writes with -depth 8).
inline Image read_ppm(const std::string &path) {
    const std::string data = slurp(path);
    std::size_t pos = 0;
    // Gives the next header word and skips white space and # comments before it; at the end of the
    // data it gives an empty string.
    auto token = [&]() {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        std::size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        return data.substr(start, pos - start);
    };
    Image img;
    // Covers a missing file too, since slurp then gives no data. Failures return an image of width
    // 0, which the callers' size checks catch.
    if (token() != "P6") return img;
    img.width = std::atoi(token().c_str());
    img.height = std::atoi(token().c_str());
    // With a larger maximum a sample would take two bytes and the size below would be wrong.
    if (token() != "255") return Image{};
    // Exactly one white space byte ends the header. Skipping more could swallow samples that
    // happen to look like white space.
    ++pos;
    const std::size_t n = static_cast<std::size_t>(img.width) * img.height * 3;
    if (data.size() < pos + n) return Image{};
    img.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    return img;
}

// Any image ImageMagick can read, decoded by ImageMagick (an independent reader).
inline Image magick_decode(const std::string &source, const fs::path &scratch) {
    const std::string ppm = (scratch / ".decoded.ppm").string();
    // The ppm: prefix fixes the output format and -depth 8 gives the maximum of 255 that read_ppm
    // insists on.
    const Result r = run_program({"/usr/bin/convert", source, "-depth", "8", "ppm:" + ppm}, scratch);
    if (r.status != 0) return Image{};
    Image img = read_ppm(ppm);
    fs::remove(ppm);
    return img;
}

inline bool magick_make(const std::string &from, const std::string &to, const fs::path &scratch,
                        const std::vector<std::string> &options = {}) {
    std::vector<std::string> argv{"/usr/bin/convert", from};
    // The options stand between input and output, so they apply to the picture already read.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(to);
    return run_program(argv, scratch).status == 0;
}

// Peak signal-to-noise ratio in dB over all channels, or over gray values.
inline double psnr(const Image &a, const Image &b, bool gray) {
    // Different or empty sizes count as 0 dB and fail any positive limit; this also keeps n above
    // zero.
    if (a.width != b.width || a.height != b.height || a.width == 0) return 0;
    double sum = 0;
    std::size_t n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (gray) {
                const double d = a.gray(x, y) - b.gray(x, y);
                sum += d * d;
                ++n;
            } else {
                for (int c = 0; c < 3; ++c) {
                    const double d = a.at(x, y, c) - b.at(x, y, c);
                    sum += d * d;
                    ++n;
                }
            }
        }
    // Equal pictures would divide by zero, so 99 stands for a perfect match.
    if (sum == 0) return 99;
    // A mean squared error of about 65 gives 10 x log10(65025 / 65) = 30 dB.
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// Files left in a folder, names only, sorted: shows stray temporary files.
inline std::vector<std::string> listing(const fs::path &dir) {
    // Walks subfolders and includes folders and dot files, with paths relative to dir. Sorting is
    // needed because directory order is not fixed.
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the library already writes and reads back save type `type` (1, 6-12)
// in this build, found by trying it in this process.
inline bool library_round_trips(int type, const fs::path &scratch) {
    // Indexed by save type. The empty entries are types that are not probed here, and a type above
    // 12 would read past the end.
    static const char *const ext[] = {"", "wsq", "", "", "", "", "rgb", "tga", "jp2", "jpc", "pbm", "pgm", "ppm"};
    const int w = 96, h = 96;
    std::vector<unsigned char> planes(3 * w * h + 1, 0);
    for (int i = 0; i < 3 * w * h; ++i) planes[i] = static_cast<unsigned char>((i * 7) & 0xff);
    const std::string path = (scratch / (std::string(".probe.") + ext[type])).string();
    // A return of 1 alone is not enough; the file must also be there.
    if (save_image_file(path.c_str(), type, w, h, planes.data()) != 1 || !fs::exists(path)) return false;
    int lw = 0, lh = 0;
    unsigned char *planar = nullptr;
    const int status = load_image_file(path.c_str(), &lw, &lh, &planar);
    fs::remove(path);
    // Only status and size count here. Whether the pixels are right is left to the tests, so a
    // wrong picture fails there instead of being skipped.
    return status == 1 && lw == w && lh == h && planar != nullptr;
}

inline bool library_reads(const std::string &path) {
    int w = 0, h = 0;
    unsigned char *planar = nullptr;
    return load_image_file(path.c_str(), &w, &h, &planar) == 1 && w > 0 && h > 0;
}

// Whether Type-8 data can be written and loaded back through the library here.
inline bool type8_round_trips(const fs::path &scratch) {
    // 8 x 2 pixels of pure black or white pack into one bit each, so the encoder must give exactly
    // 2 bytes.
    unsigned char gray[16] = {0, 255, 0, 255, 255, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    unsigned char *out = nullptr;
    int n = 0;
    bool ok = type8_encode_uncompressed(gray, 8, 2, &out, &n) == 1 && n == 2 && out != nullptr;
    const std::string path = (scratch / ".probe.bin").string();
    if (ok) {
        // The temporary stream closes at the end of the statement, so the data is on disk before
        // it is loaded.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(out), n);
        // The raw data does not carry its own size, so it has to be set before loading.
        set_type8_params(8, 2, 0);
        int w = 0, h = 0;
        unsigned char *planar = nullptr;
        ok = load_image_file(path.c_str(), &w, &h, &planar) == 1 && w == 8 && h == 2;
        fs::remove(path);
    }
    // Reached on failure as well; freeing a null pointer does nothing.
    std::free(out);
    return ok;
}

}  // namespace clitest
