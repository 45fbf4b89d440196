#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

#include "Kestrune/volumes/VolumeInfo.hpp"

namespace stellwick {

// Whether notifications reach the user.
enum class NotificationAuthorization { allowed, denied, notDetermined };

// Local notifications through the desktop's org.freedesktop.Notifications
// service. A notification is named by an identifier of ours; posting again
// under the same identifier replaces the one still shown. Posts never block:
// a missing or refusing service drops them silently. GUI thread only.
class DesktopNotifications final : public QObject {
    Q_OBJECT
public:
    // `connection` is the bus the service lives on (the session bus for users).
    explicit DesktopNotifications(QDBusConnection connection, QObject* parent = nullptr);

    void post(const QString& identifier, const QString& title, const QString& body);
    // There is no permission to ask for here: notifications count as allowed
    // when a notification service runs or can be started on the bus.
    [[nodiscard]] NotificationAuthorization authorization() const;

signals:
    // The user clicked the notification posted under `identifier`.
    void activated(const QString& identifier);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void send(const QString& identifier, const QString& title, const QString& body);

    QDBusConnection m_connection;
    // Whether the server renders markup in bodies; asked once.
    std::optional<bool> m_bodyMarkup;
    bool m_askingCapabilities = false;
    struct Pending {
        QString identifier;
        QString title;
        QString body;
    };
    QList<Pending> m_waiting;
    QHash<QString, uint> m_shown;  // identifier → the server's id
};

// The low-space notification of one volume: "lowSpace-" + the volume's id.
[[nodiscard]] QString lowSpaceIdentifier(const kestrune::VolumeInfo& volume);
[[nodiscard]] QString lowSpaceTitle(const kestrune::VolumeInfo& volume);
[[nodiscard]] QString lowSpaceBody(const kestrune::VolumeInfo& volume);

void postLowSpaceNotification(DesktopNotifications& notifications, const kestrune::VolumeInfo& volume);
void postLowSpaceTestNotification(DesktopNotifications& notifications);

}  // namespace stellwick
