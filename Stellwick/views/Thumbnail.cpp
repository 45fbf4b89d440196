/*
 * Opens and checks an image file on one descriptor, lets Qt decode it, and scales it during
 * decoding when the reader knows the size beforehand, else afterwards.
 */
#include "Stellwick/views/Thumbnail.hpp"

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stellwick {

std::optional<QImage> thumbnailImage(const std::string& path, QSize size) {
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // Once opened, the QFile owns the descriptor and closes it on each later return.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QImageReader reader(&file);
    const QSize original = reader.size();
    // 4000x3000 for 200x200 decodes at 200x150; boundedTo keeps a 50x40 picture from growing.
    if (original.isValid()) reader.setScaledSize(original.scaled(size, Qt::KeepAspectRatio).boundedTo(original));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (!original.isValid()) image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace stellwick
