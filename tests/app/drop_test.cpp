#include "window_fixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

class DropTest : public WindowTest {
protected:
    // Drags the data onto the window's centre and drops it there, as a file
    // manager does. Returns whether the window took the drag and the drop.
    std::pair<bool, bool> dragAndDrop(const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre = window->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QApplication::processEvents();
        return {enter.isAccepted(), drop.isAccepted()};
    }
};

TEST_F(DropTest, DroppedFileOpensFirstOfSeveral) {
    auto &form = start();
    ASSERT_TRUE(form.acceptDrops());
    const QString first = savePicture("first.png", 40, 30, "PNG");
    const QString second = savePicture("second.png", 20, 10, "PNG");
    const QString folder = QString::fromStdString(dir.path().string());

    // A folder and a web address before the files are passed over.
    const auto [entered, dropped] = dragAndDrop({QUrl::fromLocalFile(folder), QUrl("https://example.org/a.png"),
                                                 QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    EXPECT_TRUE(entered);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(form.CurrentFileName(), first);
    EXPECT_TRUE(form.PictureShown());
    EXPECT_EQ(form.ImageWidth(), 40);
    EXPECT_EQ(form.ImageHeight(), 30);
}

TEST_F(DropTest, NothingToOpenIsRefused) {
    auto &form = start();
    const QString folder = QString::fromStdString(dir.path().string());
    const auto [entered, dropped] = dragAndDrop({QUrl("https://example.org/a.png"), QUrl::fromLocalFile(folder)});
    EXPECT_FALSE(entered);
    EXPECT_FALSE(dropped);
    EXPECT_TRUE(form.CurrentFileName().isEmpty());
    EXPECT_FALSE(form.PictureShown());
}

}  // namespace
