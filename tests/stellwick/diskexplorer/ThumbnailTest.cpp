#include "Stellwick/views/Thumbnail.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TestSupport.hpp"

namespace stellwick {
namespace {

TEST(Thumbnail, DecodesARegularImageAndNothingElseWithoutBlocking) {
    kestrune::testing::TemporaryDirectory folder;
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(folder / "photo.png")));
    kestrune::testing::writeFile(folder / "notes.txt", "not a picture");
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(symlink((folder / "photo.png").c_str(), (folder / "link.png").c_str()), 0);

    const std::optional<QImage> image = thumbnailImage(folder / "photo.png", QSize(100, 100));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(100, 50));  // fits the box, keeps the shape
    EXPECT_EQ(image->pixelColor(10, 10), QColor(Qt::red));

    // A FIFO with no writer would block a plain open; it gives none at once.
    EXPECT_FALSE(thumbnailImage(folder / "pipe.png", QSize(100, 100)));
    EXPECT_FALSE(thumbnailImage(folder / "notes.txt", QSize(100, 100)));
    EXPECT_FALSE(thumbnailImage(folder / "link.png", QSize(100, 100)));  // links are not followed
    EXPECT_FALSE(thumbnailImage(folder / "missing.png", QSize(100, 100)));
}

}  // namespace
}  // namespace stellwick
