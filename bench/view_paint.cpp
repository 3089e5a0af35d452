// Paint time of the Image page's view: the window (offscreen) shows a
// 1600 x 1500 picture and the visible area is painted again and again, at
// several zoom levels, plain and with view adjustments (tone and a quarter
// turn). Besides the paint per frame, the cost of changing the zoom level
// (the area-filtered copy is made then) and of moving an adjustment slider.
//
//   bench_view_paint [SAMPLE.pgm] [FRAMES]
//
// SAMPLE defaults to $LORIMEL_SAMPLES/fingerprint_1600x1500.pgm, else a
// generated ridge pattern of that size is used. Run with
// QT_QPA_PLATFORM=offscreen.
#include "app/main_window.h"
#include "app/view_tools.h"
#include "sample_image.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QImage sample(const char *path) {
    bench::Image img;
    std::string file = path ? path : "";
    if (file.empty() && std::getenv("LORIMEL_SAMPLES"))
        file = std::string(std::getenv("LORIMEL_SAMPLES")) + "/fingerprint_1600x1500.pgm";
    QImage image(1600, 1500, QImage::Format_Grayscale8);
    if (!file.empty() && bench::read_pgm(file, img) && img.w == 1600 && img.h == 1500) {
        for (int y = 0; y < 1500; ++y) std::copy_n(img.px.data() + y * 1600, 1600, image.scanLine(y));
        std::printf("picture: %s\n", file.c_str());
    } else {
        // Concentric ridges about 9 pixels apart, as at 500 ppi.
        for (int y = 0; y < 1500; ++y)
            for (int x = 0; x < 1600; ++x)
                image.scanLine(y)[x] = static_cast<uchar>(
                    127.5 + 127.5 * std::sin(std::hypot(x - 800.0, y - 700.0) * 2 * 3.14159265 / 9));
        std::printf("picture: generated ridges 1600 x 1500\n");
    }
    return image;
}

// Paints the visible area `frames` times; milliseconds per frame (median).
double paint_ms(QWidget &viewport, int frames) {
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer t;
        t.start();
        const QPixmap frame = viewport.grab();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(lorimel);
    const QImage picture = sample(argc > 1 ? argv[1] : nullptr);
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

    ScriptedDialogs dialogs;
    lorimel::StartOptions options;
    options.useDefaultSettingsFolder = false;
    lorimel::TLorimelMainForm window(dialogs, options);
    window.resize(1280, 1000);
    window.show();
    QApplication::processEvents();
    window.hostShowPicture(picture, "bench.pgm");
    QWidget &viewport = *window.ProcessedImageScrollBox->viewport();
    std::printf("visible area %d x %d, %d frames per figure (median)\n\n", viewport.width(), viewport.height(),
                frames);

    std::printf("%-8s %14s %14s %18s %16s\n", "zoom", "zoom change", "paint plain", "paint adjusted", "slider move");
    for (const double scale : {0.1, 0.25, 0.5, 0.67, 1.0, 2.0, 4.0, 8.0, 32.0}) {
        lorimel::ViewTools &tools = *window.Tools;
        tools.ResetView();
        tools.ZoomAbout(0.05, viewport.rect().center());
        QElapsedTimer t;
        t.start();
        tools.ZoomAbout(scale, viewport.rect().center());
        const double change = t.nsecsElapsed() / 1e6;
        const double plain = paint_ms(viewport, frames);

        tools.Orient(lorimel::turned_clockwise);
        lorimel::ToneAdjust tone{20, 30, 1.4, true};
        tools.SetTone(tone);
        const double adjusted = paint_ms(viewport, frames);
        // One step of the contrast slider: new table, new shown picture, new
        // shrunk copy, and the frame that shows it.
        std::vector<double> moves;
        for (int i = 0; i < std::min(frames, 10); ++i) {
            tone.contrast = 31 + i;
            t.restart();
            tools.SetTone(tone);
            viewport.grab();
            moves.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("%6.0f %% %11.2f ms %11.2f ms %15.2f ms %13.2f ms\n", scale * 100, change, plain, adjusted,
                    median(moves));
    }
    return 0;
}
