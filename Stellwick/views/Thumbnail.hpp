#pragma once

#include <QImage>
#include <QSize>

#include <optional>
#include <string>

namespace stellwick {

// The picture of an image file scaled to fit `size` (device pixels), keeping
// its aspect ratio; none for anything that is not a regular file or does not
// decode. The file is opened without following a link and without blocking,
// and checked to be a regular file on the open descriptor, so a FIFO, socket
// or device node is never read. Blocking: call off the GUI thread.
[[nodiscard]] std::optional<QImage> thumbnailImage(const std::string& path, QSize size);

}  // namespace stellwick
