// A status bar whose message is cut with "..." where the window is too
// narrow for it, instead of simply ending at the edge; the whole text shows
// in its tooltip (and the file information panel holds every fact of it).
#pragma once

#include <QStatusBar>

namespace lorimel {

class ElidingStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit ElidingStatusBar(QWidget *parent = nullptr);
    // The message as it fits `width` pixels in the bar's font.
    QString shownText(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};

}  // namespace lorimel
