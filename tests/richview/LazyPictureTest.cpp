// Pictures decoded on first paint: laid out by their announced size, decoded once.

#include "platform/richview/Layout.h"

#include <QPainter>
#include <gtest/gtest.h>

// The picture announces a 30 by 20 source size and a loader that counts its calls: the layout must
// size the item from the announced size without loading, and two paints must load it exactly once,
// leaving its centre red.
TEST(RichLazyPicture, DecodedOnceWhenFirstPaintedAndSizedBeforeThat)
{
    rv::Document doc;
    int loads = 0;
    auto picture = std::make_unique<rv::PictureItem>();
    picture->sourceSize = QSize(30, 20);
    picture->loader = [&loads] {
        ++loads;
        QImage img(30, 20, QImage::Format_RGB32);
        img.fill(Qt::red);
        return img;
    };
    const int item = doc.insertItem(std::move(picture));
    EXPECT_EQ(doc.itemPicture(item)->displaySize(), QSize(30, 20));
    rv::Layout layout(doc, 200);
    EXPECT_EQ(layout.itemRect(item).size(), QSize(30, 20));
    EXPECT_EQ(loads, 0);

    QImage canvas(200, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    // Two paints in a row, each with its own painter; the second must reuse the decoded image.
    for (int i = 0; i < 2; ++i) {
        QPainter p(&canvas);
        layout.paint(p, canvas.rect());
    }
    EXPECT_EQ(loads, 1);
    const QPoint centre = layout.itemRect(item).center();
    EXPECT_EQ(canvas.pixelColor(centre), QColor(Qt::red));
    // A copy keeps the way to the picture.
    EXPECT_EQ(doc.copy()->itemPicture(item)->displaySize(), QSize(30, 20));
}
