#pragma once

#include <QUrl>

#include <string>

namespace stellwick {

// File URLs that keep a path's bytes: a name that is not UTF-8 travels in
// percent escapes of its own bytes, where QUrl::fromLocalFile would decode it
// and name another file (or none). Any thread.
[[nodiscard]] QUrl localFileUrl(const std::string& path);
// The bytes of a file URL's path; empty when the URL is not a file URL.
[[nodiscard]] std::string localFilePath(const QUrl& url);

}  // namespace stellwick
