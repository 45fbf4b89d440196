/*
 * Holds the settings as one JSON object in memory, loaded once from a file. The typed readers
 * fetch a value through object() and convert it, falling back to a default when the type does not
 * fit. Each change hands a complete text of all settings to a writer thread shared by the process,
 * so callers do not wait for the disk. Loading, flush(), lastWriteSucceeded() and the destructor
 * do wait for that thread. With an empty path the settings live in memory only.
 */
#include "Stellwick/app/PreferencesStore.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "Kestrune/foundation/Log.hpp"

namespace stellwick {
namespace {

constexpr std::string_view logCategory = "settings";

// Skips white space, one sign and leading zeros, then lets the next character decide. " +007"
// reaches 7 and is true, "yes" is true by its first letter, "000" runs out of characters and is
// false, and "no" is false.
bool textMeansTrue(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    while (at < text.size() && text[at] == '0') ++at;
    if (at >= text.size()) return false;
    const char first = text[at];
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

bool writeFile(const QString& path, const std::string& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The text goes to a temporary file that commit() puts in place of the old one, so a failed
    // write leaves the former settings whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        kestrune::Log::error(logCategory, "preferences file could not be opened for writing");
        return false;
    }
    file.write(text.data(), static_cast<qint64>(text.size()));
    // Also fails when the write() above it failed, so that result needs no test of its own.
    if (file.commit()) return true;
    kestrune::Log::error(logCategory, "preferences file could not be written");
    return false;
}

// One thread writing preference files for the whole process. A file's newer
// contents replace older ones not yet written, so a burst of changes costs
// one or two writes.
class FileWriter final {
public:
    static FileWriter& shared() {
        static FileWriter writer;
        return writer;
    }

    void write(const QString& path, std::string text) {
        std::lock_guard lock(m_mutex);
        m_pending[path] = std::move(text);
        // The writer thread and callers of waitFor() share this condition. Waking just one could
        // wake a waiting caller and leave the writer asleep.
        m_changed.notify_all();
    }

    // Waits until nothing for `path` is pending or being written; whether its
    // last write succeeded (true when there was none).
    bool waitFor(const QString& path) {
        std::unique_lock lock(m_mutex);
        // Both tests are needed: a file being written has already left m_pending and is known only
        // by m_writing.
        m_changed.wait(lock, [&] { return !m_pending.contains(path) && m_writing != path; });
        const auto found = m_succeeded.find(path);
        return found == m_succeeded.end() || found->second;
    }

private:
    FileWriter() : m_thread([this](std::stop_token stop) { run(stop); }) {}

    // Writes until asked to stop and nothing is left.
    void run(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        // After a stop request the wait still returns true while something is pending, so the loop
        // empties the map before it ends.
        while (m_changed.wait(lock, stop, [&] { return !m_pending.empty(); })) {
            auto next = m_pending.extract(m_pending.begin());
            // Set before the lock is released, so that waitFor() cannot find the path in neither
            // place.
            m_writing = next.key();
            // The disk work runs unlocked. Newer text for the same file can be queued meanwhile
            // and is written in a later round.
            lock.unlock();
            const bool succeeded = writeFile(next.key(), next.mapped());
            lock.lock();
            // The result is stored before m_writing is cleared, under the same lock, so a woken
            // caller reads the outcome of this write.
            m_succeeded[m_writing] = succeeded;
            m_writing.clear();
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    // The plain std::condition_variable has no wait that takes a stop token.
    std::condition_variable_any m_changed;
    std::map<QString, std::string> m_pending;
    // Empty while no file is being written; stores without a path do not reach the writer.
    QString m_writing;
    std::map<QString, bool> m_succeeded;
    // Being last also makes it start last, when the mutex, the condition and the maps that run()
    // uses already exist.
    std::jthread m_thread;  // last: stops and joins before the rest goes
};

}  // namespace

PreferencesStore::PreferencesStore(QString filePath) : m_filePath(std::move(filePath)) {
    if (m_filePath.isEmpty()) return;
    FileWriter::shared().waitFor(m_filePath);  // another store's last change may still be on its way
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    // With exceptions off, bad input gives a discarded value. It is not an object, so it ends in
    // the same branch as valid JSON of another kind, such as an array.
    nlohmann::json parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                                  /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        m_values = std::move(parsed);
    } else {
        // A damaged file is left as it is until the next change replaces it.
        kestrune::Log::error(logCategory, "preferences file unreadable; starting from defaults");
    }
}

bool PreferencesStore::contains(std::string_view key) const {
    return m_values.contains(std::string(key));
}

// Gives a copy, which later changes to the store do not affect.
std::optional<nlohmann::json> PreferencesStore::object(std::string_view key) const {
    const auto found = m_values.find(std::string(key));
    if (found == m_values.end()) return std::nullopt;
    return *found;
}

// Lenient reading: 0 is false, 0.5 is true, text follows textMeansTrue(), and lists, objects and
// null are false.
bool PreferencesStore::boolValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) return textMeansTrue(value->get<std::string>());
    return false;
}

// Unlike boolValue(), lets the caller tell a stored false from a missing key or a value of another
// type.
std::optional<bool> PreferencesStore::strictBool(std::string_view key) const {
    const auto value = object(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::int64_t PreferencesStore::integerValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(number);
    }
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // Converting a double outside the 64-bit range is undefined, so values near or past that
        // limit, infinities and NaN give 0. Others lose their fraction: 2.9 becomes 2 and -2.9
        // becomes -2.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return 0;
        return static_cast<std::int64_t>(number);
    }
    // Takes the number at the start of the text: "12 px" gives 12, and "abc" gives 0.
    if (value->is_string()) return std::strtoll(value->get<std::string>().c_str(), nullptr, 10);
    return 0;
}

double PreferencesStore::doubleValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_string()) return std::strtod(value->get<std::string>().c_str(), nullptr);
    return 0;
}

std::vector<std::string> PreferencesStore::stringList(std::string_view key) const {
    const auto value = object(key);
    if (!value || !value->is_array()) return {};
    std::vector<std::string> list;
    for (const auto& element : *value) {
        // One element of another type rejects the whole list: ["a", 1] gives an empty list, the
        // same as a missing key.
        if (!element.is_string()) return {};
        list.push_back(element.get<std::string>());
    }
    return list;
}

std::optional<std::string> PreferencesStore::string(std::string_view key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // A number comes back as its JSON text, so 42 gives "42". Booleans are not converted.
    if (value->is_number()) return value->dump();
    return std::nullopt;
}

// Writes even when the new value equals the old one.
void PreferencesStore::set(std::string_view key, nlohmann::json value) {
    m_values[std::string(key)] = std::move(value);
    write();
}

void PreferencesStore::setString(std::string_view key, std::string value) {
    set(key, nlohmann::json(std::move(value)));
}

void PreferencesStore::remove(std::string_view key) {
    // Removing an absent key changes nothing and causes no write.
    if (m_values.erase(std::string(key)) > 0) write();
}

PreferencesStore::~PreferencesStore() {
    // Waits so that the last change has been handed to the disk, or has failed, before the store
    // is gone.
    flush();
}

void PreferencesStore::flush() const {
    if (!m_filePath.isEmpty()) FileWriter::shared().waitFor(m_filePath);
}

// Blocks until the file is settled. The result belongs to the path, so stores sharing a file share
// it, and a store without a file reports success.
bool PreferencesStore::lastWriteSucceeded() const {
    return m_filePath.isEmpty() || FileWriter::shared().waitFor(m_filePath);
}

// The text is made here on the caller's thread, so the writer thread works on its own string and
// does not touch m_values.
void PreferencesStore::write() {
    if (m_filePath.isEmpty()) return;
    // Replaces malformed UTF-8 of keys (paths) instead of throwing.
    FileWriter::shared().write(m_filePath, m_values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace stellwick
