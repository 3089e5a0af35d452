// One QApplication for the whole test run and a window with its own settings
// folder and scripted dialogs.
#pragma once

#include "app/main_window.h"
#include "app/pages/converter_page.h"
#include "app/pages/type8_page.h"
#include "scripted_dialogs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <memory>
#include <string>

inline void init_window_resources() { Q_INIT_RESOURCE(lorimel); }

inline QApplication &test_application() {
    static int argc = 1;
    static char name[] = "lorimel-test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        auto *a = new QApplication(argc, argv);
        QApplication::setApplicationName("Lorimel");
        init_window_resources();
        return a;
    }();
    return *app;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override { test_application(); }

    // Starts the window as the program does, shown on the offscreen screen.
    lorimel::TLorimelMainForm &start(QStringList arguments = {}) {
        lorimel::StartOptions options;
        options.useDefaultSettingsFolder = false;
        options.settingsFolder = settingsFolder();
        options.arguments = std::move(arguments);
        window = std::make_unique<lorimel::TLorimelMainForm>(dialogs, options);
        window->show();
        QApplication::processEvents();
        return *window;
    }

    QString settingsFolder() const { return QString::fromStdString(dir.file("config/Morvanet/Lorimel")); }
    std::string settingsFile() const { return dir.file("config/Morvanet/Lorimel/Lorimel.ini"); }

    // A gray test image with a gradient, saved where asked.
    QString savePicture(const std::string &name, int width, int height, const char *format) {
        QImage image(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 3) & 0xFF);
        const QString path = QString::fromStdString(dir.file(name));
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    testsupport::TempDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<lorimel::TLorimelMainForm> window;
};
