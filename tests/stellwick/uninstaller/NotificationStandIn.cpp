/*
 * Takes the notification service name on the given bus, keeps what Notify receives in `shown` and
 * sends clicks back as ActionInvoked signals.
 */
#include "tests/stellwick/uninstaller/NotificationStandIn.hpp"

#include <QDBusMessage>

namespace stellwick::testing {

NotificationStandIn::NotificationStandIn(const QString& address)
    : m_connection(QDBusConnection::connectToBus(address, QStringLiteral("uninstaller-notification-stand-in"))) {
    m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                QDBusConnection::ExportAllSlots);
    // The object is registered first, so a client that sees the name appear finds something there
    // to answer it.
    m_registered = m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

NotificationStandIn::~NotificationStandIn() {
    // Must be the name given to connectToBus, which is how Qt finds the connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("uninstaller-notification-stand-in"));
}

void NotificationStandIn::click(uint id) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    m_connection.send(signal);
}

uint NotificationStandIn::Notify(const QString&, uint replacesId, const QString&, const QString& summary,
                                 const QString& body, const QStringList&, const QVariantMap&, int) {
    // A nonzero replacesId is kept and 0 takes the next number: the first new notification gets 1,
    // and replacing 1 returns 1 while `shown` still grows.
    const uint id = replacesId != 0 ? replacesId : ++m_lastId;
    shown.push_back({summary, body, id});
    return id;
}

}  // namespace stellwick::testing
