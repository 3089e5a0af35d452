/*
 * Routes Qt's messages to the innermost collector on the calling thread, through one process-wide
 * handler that the first collector installs and that stays; nested collectors form a stack linked
 * by previous_.
 */
#include "imageio/qt_messages.h"

#include <QtGlobal>

#include <cstdio>
#include <mutex>

namespace imageio {

namespace {

thread_local QtMessageCollector *g_collector = nullptr;
QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // A fatal message must still be printed, since Qt aborts once the handler returns.
    if (g_collector != nullptr && type != QtDebugMsg && type != QtFatalMsg) {
        g_collector->add(message);
        return;
    }
    if (g_previous != nullptr) {
        g_previous(type, context, message);
        return;
    }
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
}

}  // namespace

QtMessageCollector::QtMessageCollector() : previous_(g_collector) {
    static std::once_flag installed;
    std::call_once(installed, [] { g_previous = qInstallMessageHandler(handler); });
    g_collector = this;
}

QtMessageCollector::~QtMessageCollector() { g_collector = previous_; }

}  // namespace imageio
