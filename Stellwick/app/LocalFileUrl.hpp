#pragma once

#include <QList>
#include <QUrl>

#include <string>
#include <vector>

namespace stellwick {

// File URLs that keep a path's bytes: a name that is not UTF-8 travels in
// percent escapes of its own bytes, where QUrl::fromLocalFile would decode it
// and name another file (or none). Any thread.
[[nodiscard]] QUrl localFileUrl(const std::string& path);
// The bytes of the path a file URL names on this computer; empty for any
// other URL: another scheme, another host, a relative form ("file:notes.txt")
// or a path no file can have.
[[nodiscard]] std::string localFilePath(const QUrl& url);
// The local paths of the URLs in their order, the others left out.
[[nodiscard]] std::vector<std::string> localFilePaths(const QList<QUrl>& urls);

}  // namespace stellwick
