/*
 * Declares a notification service for tests: callers on the bus reach its public slots, while the
 * test reads `shown` and calls click() on the object itself.
 */
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace stellwick::testing {

// org.freedesktop.Notifications on a private bus, recording what it was asked to show.
class NotificationStandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString summary;
        QString body;
        uint id = 0;
    };

    explicit NotificationStandIn(const QString& address);
    ~NotificationStandIn() override;

    // False when the bus could not be reached or the name already had an owner; in that case an
    // empty `shown` says nothing about what was sent.
    [[nodiscard]] bool registered() const { return m_registered; }
    std::vector<Shown> shown;
    // The user clicks notification `id`.
    void click(uint id);

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    uint m_lastId = 0;
};

}  // namespace stellwick::testing
