#include "Stellwick/app/LocalFileUrl.hpp"

#include <QByteArray>

namespace stellwick {

QUrl localFileUrl(const std::string& path) {
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + QByteArray::fromStdString(path).toPercentEncoding("/"),
                             QUrl::StrictMode);
}

std::string localFilePath(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // Fully encoded, every byte of the path is spelled out; a path given as
    // text is escaped as UTF-8, which is its bytes.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

}  // namespace stellwick
