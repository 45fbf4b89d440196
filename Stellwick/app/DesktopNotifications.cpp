/*
 * Shows notifications through the desktop's D-Bus service and reports a click on one as
 * activated() with the caller's identifier. Texts posted before the server's capabilities are
 * known wait in m_waiting; the answer settles whether bodies are escaped, and then they go out
 * through send(). m_shown ties an identifier to the id the server gave it, which lets a later post
 * replace an earlier one and lets incoming signals be traced back. The free functions at the end
 * build the low-space texts and post them the same way.
 */
#include "Stellwick/app/DesktopNotifications.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

#include "Kestrune/foundation/AppIdentity.hpp"
#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppName.hpp"

namespace stellwick {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
// In milliseconds. A server that stays silent this long ends in the error branch, so
// m_askingCapabilities can't stay set for good.
constexpr int callTimeout = 5000;

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {
    if (!m_connection.isConnected()) return;
    // Matched against the service's current owner, so no other peer can fake a click.
    m_connection.connect(service, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                         SLOT(actionInvoked(uint, QString)));
    m_connection.connect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                         SLOT(notificationClosed(uint, uint)));
}

NotificationAuthorization DesktopNotifications::authorization() const {
    if (!m_connection.isConnected()) return NotificationAuthorization::denied;
    QDBusConnectionInterface* bus = m_connection.interface();
    if (bus == nullptr) return NotificationAuthorization::denied;
    // A failed query gives false here and falls through to the activatable names.
    if (bus->isServiceRegistered(service).value()) return NotificationAuthorization::allowed;
    // A service that isn't running still counts when the bus can start it on demand, as a method
    // call to it does.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    if (activatable.isValid() && activatable.value().contains(service)) return NotificationAuthorization::allowed;
    return NotificationAuthorization::denied;
}

void DesktopNotifications::post(const QString& identifier, const QString& title, const QString& body) {
    if (!m_connection.isConnected()) return;
    // Tests whether the answer has arrived, not what it says: a stored false also sends at once.
    if (m_bodyMarkup) {
        send(identifier, title, body);
        return;
    }
    m_waiting.append({identifier, title, body});
    // One question serves every waiting post: three posts before the answer make one
    // GetCapabilities call, then three sends in their order.
    if (m_askingCapabilities) return;
    m_askingCapabilities = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("GetCapabilities"));
    // Owned by this object, so the callback can't run after it is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        m_askingCapabilities = false;
        if (reply.isError()) {
            // No service: what waits is dropped, and the next post asks again.
            m_waiting.clear();
            return;
        }
        // Set before the loop below, because send() reads it to decide on escaping.
        m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        const auto waiting = std::exchange(m_waiting, {});
        for (const Pending& pending : waiting) send(pending.identifier, pending.title, pending.body);
    });
}

void DesktopNotifications::send(const QString& identifier, const QString& title, const QString& body) {
    // Names of drives are the user's own text: never let the server read them as markup.
    const QString shownBody = m_bodyMarkup.value_or(false) ? body.toHtmlEscaped() : body;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromUtf8(kestrune::bundleIdentifier.data(),
                                                                     kestrune::bundleIdentifier.size()));
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("Notify"));
    // An identifier already in m_shown passes its id, so the server replaces that notification;
    // otherwise 0 asks for a new one. It is 0u because the argument must go out unsigned. The
    // final -1 leaves the display time to the server.
    call << appDisplayName() << m_shown.value(identifier, 0u) << QStringLiteral("drive-harddisk") << title
         << shownBody << QStringList{defaultAction, tr("Open")} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) return;  // refused: dropped without a word
        m_shown.insert(identifier, reply.value());
    });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    if (action != defaultAction) return;
    // Servers may broadcast signals about other programs' notifications; an id that isn't in
    // m_shown finds no identifier and is ignored.
    const QString identifier = m_shown.key(id);
    if (!identifier.isEmpty()) emit activated(identifier);
}

void DesktopNotifications::notificationClosed(uint id, uint /*reason*/) {
    const QString identifier = m_shown.key(id);
    // With the closed id forgotten, the next post under this identifier starts again from 0.
    if (!identifier.isEmpty()) m_shown.remove(identifier);
}

// One identifier per volume: a repeated alert replaces that drive's earlier one, while two drives
// low at once show two.
QString lowSpaceIdentifier(const kestrune::VolumeInfo& volume) {
    return QStringLiteral("lowSpace-") + QString::fromStdString(volume.id());
}

QString lowSpaceTitle(const kestrune::VolumeInfo& volume) {
    if (volume.isRootVolume) return DesktopNotifications::tr("Your Computer Is Low on Space");
    return DesktopNotifications::tr("“%1” Is Low on Space").arg(QString::fromStdString(volume.name));
}

QString lowSpaceBody(const kestrune::VolumeInfo& volume) {
    // The three-argument arg() fills all places in one pass, so a drive named "%3" keeps its name;
    // chained calls would replace it.
    return DesktopNotifications::tr("%1 free on %2. Open %3 to see what’s using it.")
        .arg(QString::fromStdString(kestrune::ByteFormat::string(volume.availableCapacity)),
             QString::fromStdString(volume.name), appDisplayName());
}

void postLowSpaceNotification(DesktopNotifications& notifications, const kestrune::VolumeInfo& volume) {
    notifications.post(lowSpaceIdentifier(volume), lowSpaceTitle(volume), lowSpaceBody(volume));
}

void postLowSpaceTestNotification(DesktopNotifications& notifications) {
    // The fixed identifier makes a repeated test replace the one still shown.
    notifications.post(QStringLiteral("lowSpace-test"), DesktopNotifications::tr("Low-Space Alerts Are On"),
                       DesktopNotifications::tr("This is how %1 will let you know when a drive is running out of space.")
                           .arg(appDisplayName()));
}

}  // namespace stellwick
