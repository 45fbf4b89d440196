/*
 * Stands in for the two things the low-space tests need from a desktop: a mount table with
 * free-space figures, and a notification service on a bus. The volume fake writes its table to a
 * temporary folder and hands the model a set of paths and a callback, so a changed figure shows up
 * when the model next asks for it. The service fake claims the well-known name on the bus it is
 * given, keeps what it is sent in call order, and can signal a click back. Both must outlive the
 * model that uses them.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Kestrune/volumes/VolumeService.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/PrivateBus.hpp"

namespace stellwick::testing {

// A mount table of three volumes (the root file system, a USB stick and a
// network share) whose capacities the test changes while the model runs.
class FakeVolumes {
public:
    static constexpr std::int64_t rootTotal = 500'000'000'000;
    static constexpr std::int64_t stickTotal = 64'000'000'000;

    FakeVolumes() {
        // The table is in the format of /proc/self/mountinfo, where a space in a path is written
        // as the octal escape \040. The reader has to decode it, so the map below uses the path
        // with a real space as its key.
        kestrune::testing::writeFile(
            m_folder / "mountinfo",
            "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
            "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
            "60 27 8:17 / /media/ana/R&D\\040<Backup> rw,nosuid - exfat /dev/sdb1 rw\n"
            "61 27 0:70 / /mnt/nas rw - nfs4 server:/export rw\n");
        kestrune::testing::makeFolders(m_folder / "sys");
        kestrune::testing::makeFolders(m_folder / "dev/disk");
        setAvailable("/", 200'000'000'000);
        setAvailable("/media/ana/R&D <Backup>", 30'000'000'000);
        m_spaces["/"].totalBytes = rootTotal;
        m_spaces["/media/ana/R&D <Backup>"].totalBytes = stickTotal;
        m_spaces["/mnt/nas"] = {4'000'000'000'000, 10'000'000};
    }

    // Shares its lock with the callback in sources(), so a read from another thread cannot meet a
    // half-made change.
    void setAvailable(const std::string& path, std::int64_t bytes) {
        std::lock_guard lock(m_mutex);
        m_spaces[path].availableBytes = bytes;
    }

    [[nodiscard]] kestrune::VolumeService::Sources sources() {
        kestrune::VolumeService::Sources sources;
        sources.mountTablePath = m_folder / "mountinfo";
        sources.sysRoot = m_folder / "sys";
        sources.devDiskRoot = m_folder / "dev/disk";
        // The callback holds a pointer to this object, not a copy of the figures. A path without
        // an entry, such as /proc, yields no value rather than zeros.
        sources.fileSystemSpace = [this](const std::string& path) -> std::optional<kestrune::FileSystemSpace> {
            std::lock_guard lock(m_mutex);
            const auto found = m_spaces.find(path);
            if (found == m_spaces.end()) return std::nullopt;
            return found->second;
        };
        return sources;
    }

private:
    kestrune::testing::TemporaryDirectory m_folder;
    std::mutex m_mutex;
    std::map<std::string, kestrune::FileSystemSpace> m_spaces;
};

// org.freedesktop.Notifications as a desktop offers it, recording every call.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        uint id = 0;
    };

    // Qt keeps connections by name for the whole process, so two of these alive at once would
    // share one connection, and the first to be destroyed would close it for both.
    FakeNotificationService(const QString& address, QStringList capabilities)
        : m_connection(QDBusConnection::connectToBus(address, QStringLiteral("fake-notification-service"))),
          m_capabilities(std::move(capabilities)) {
        // The object is exported before the name is claimed, so a client that sees the name can
        // call it at once.
        m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots);
        m_registered = m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~FakeNotificationService() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-service"));
    }

    [[nodiscard]] bool registered() const { return m_registered; }
    std::vector<Shown> shown;

    // The user clicks notification `id`.
    void click(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        m_connection.send(signal);
    }

public slots:
    // Slot names and parameter types make up the D-Bus methods that clients call, so changing
    // either changes the bus interface.
    QStringList GetCapabilities() { return m_capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& /*hints*/, int /*timeout*/) {
        // A replacement keeps its id: a first call with 0 returns 1, and a later one with
        // replacesId 1 returns 1 again without advancing the counter.
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        shown.push_back({appName, replacesId, summary, body, actions, id});
        return id;
    }

private:
    QDBusConnection m_connection;
    QStringList m_capabilities;
    bool m_registered = false;
    uint m_lastId = 0;
};

}  // namespace stellwick::testing
