// Catching what Qt's picture readers report while they read (libjpeg's
// "Premature end of JPEG file" and the like), per thread.
#pragma once

#include <QString>

#include <vector>

namespace imageio {

// While one exists on a thread, Qt's messages from that thread are collected
// instead of printed. Messages of other threads go on as before.
class QtMessageCollector {
public:
    QtMessageCollector();
    QtMessageCollector(const QtMessageCollector &) = delete;
    QtMessageCollector &operator=(const QtMessageCollector &) = delete;
    ~QtMessageCollector();

    void add(const QString &message) { messages_.push_back(message); }
    std::vector<QString> take() { return std::move(messages_); }

private:
    std::vector<QString> messages_;
    QtMessageCollector *previous_;
};

}  // namespace imageio
