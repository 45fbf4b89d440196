#include "Stellwick/app/LocalFileUrl.hpp"

#include <QByteArray>

namespace stellwick {

QUrl localFileUrl(const std::string& path) {
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + QByteArray::fromStdString(path).toPercentEncoding("/"),
                             QUrl::StrictMode);
}

std::string localFilePath(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // Another computer's file would read as a local path once its host is dropped.
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return {};
    // Fully encoded, every byte of the path is spelled out; a path given as
    // text is escaped as UTF-8, which is its bytes.
    std::string path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    // A relative path would name a file in whatever folder the process is in;
    // "//host/…" is another computer's share; a NUL byte would cut the path short.
    if (!path.starts_with('/') || path.starts_with("//")) return {};
    if (path.find('\0') != std::string::npos) return {};
    return path;
}

std::vector<std::string> localFilePaths(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (std::string path = localFilePath(url); !path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace stellwick
