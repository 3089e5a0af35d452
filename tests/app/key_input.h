// Keys as the user presses them: each event goes to the focused control (or
// the given widget), so the window's key preview and the fields' key filters
// see it first.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include <ostream>

inline void press_key(QWidget &target, int key, const QString &text = QString(),
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&target, &up);
}

// Presses the key to the control that has the focus, or to `window`.
inline void press_in_window(QWidget &window, int key) {
    QWidget *focus = QApplication::focusWidget();
    press_key(focus && focus->window() == &window ? *focus : window, key);
}

// Types each character of `text` into `field` as its own key press.
inline void type_text(QWidget &field, const QString &text) {
    // Qt's key codes for digits, letters, "." and "," are their upper-case characters.
    for (const QChar c : text) press_key(field, c.toUpper().unicode(), QString(c));
}

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
