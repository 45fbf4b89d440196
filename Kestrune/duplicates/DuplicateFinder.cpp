#include "Kestrune/duplicates/DuplicateFinder.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <semaphore>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "Kestrune/duplicates/FileHasher.hpp"
#include "Kestrune/foundation/ChangeDates.hpp"
#include "Kestrune/foundation/FileOwnershipClassifier.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/InParallel.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune::DuplicateFinder {
namespace {

using Stage = DuplicateScanProgress::Stage;

constexpr ScanEntryFlags neverCandidates{ScanEntryFlags::directory, ScanEntryFlags::symlink,
                                         ScanEntryFlags::insidePackage, ScanEntryFlags::special};
constexpr std::int64_t progressEvery = 50;
constexpr std::chrono::milliseconds progressLookEvery{10};

// Entries the child lists lead to. A tree rebuilt in place keeps the entries
// of items that went away, unreachable, until it is compacted; they are not
// files any more and must not be offered.
std::vector<bool> reachableEntries(const ScanTree& tree) {
    std::vector<bool> reachable(tree.entries().size(), false);
    if (reachable.empty()) return reachable;
    reachable[0] = true;
    for (std::int32_t index = 0; index < tree.entryCount(); ++index) {
        if (!reachable[static_cast<std::size_t>(index)] || !tree.entry(index).isDirectory()) continue;
        for (const std::int32_t child : tree.children(index)) {
            if (child > index) reachable[static_cast<std::size_t>(child)] = true;
        }
    }
    return reachable;
}

DuplicateCandidate candidateFor(const ScanEntry& entry, std::string path) {
    return {std::move(path),
            entry.logicalSize,
            entry.allocatedSize,
            entry.modified,
            entry.created,
            entry.inode,
            entry.device,
            entry.linkCount,
            entry.flags.contains(ScanEntryFlags::dataless),
            false};
}

// Runs `operation` over files [0, count) on at most `limit` threads at once
// (a sliding window: each thread takes the next file, or the next run of
// files `runs` starts, as soon as it is done) while the calling thread
// collects outcomes and reports progress. Each thread hands the operation a
// WorkerState of its own, kept from file to file. A stop request ends the
// run, with every thread joined, unless every file has already finished.
template <typename Outcome, typename WorkerState, typename Operation>
Expected<std::vector<Outcome>, Cancelled> runBounded(std::size_t count, Stage stage, int limit,
                                                     const ProgressCallback& progress, const std::stop_token& stop,
                                                     Operation operation,
                                                     const std::vector<std::size_t>& runs = {}) {
    std::vector<Outcome> outcomes(count);
    if (count == 0) return outcomes;

    std::stop_source children;
    std::stop_callback forward(stop, [&children] { children.request_stop(); });
    // Files are handed out and counted without a lock: with their digests
    // taken over, many files cost a status read each, less than a lock
    // every thread waits for. The mutex only orders the collector's sleep.
    // The collector looks at the count every few milliseconds and reports
    // each fiftieth file passed since; only the last file wakes it at once.
    // Woken at every fiftieth, it cost a search over unchanged files more
    // than its look-ups of digests.
    std::mutex mutex;
    std::condition_variable_any finishedChanged;
    // Each count on a cache line of its own: a line that also held what the
    // threads only read (the outcomes, the runs) would be taken from every
    // thread at each add.
    struct alignas(64) Count {
        std::atomic<std::size_t> value{0};
    };
    Count finished;
    Count next;

    const auto window = static_cast<std::size_t>(std::max(1, limit));
    std::vector<std::jthread> workers;
    workers.reserve(std::min(window, count));
    for (std::size_t w = 0; w < std::min(window, count); ++w) {
        workers.emplace_back([&] {
            const std::stop_token childStop = children.get_token();
            WorkerState state;
            // Files finished and not yet counted: a run's are counted
            // together, before the next run is taken and at the end.
            std::size_t uncounted = 0;
            const auto countFinished = [&] {
                if (uncounted == 0) return;
                const std::size_t done = finished.value.fetch_add(uncounted) + uncounted;
                uncounted = 0;
                // The lock makes sure the collector is either waiting or sees the count.
                if (done == count) {
                    std::lock_guard lock(mutex);
                    finishedChanged.notify_all();
                }
            };
            for (std::size_t index = 0, end = 0;; ++index) {
                if (childStop.stop_requested()) {
                    countFinished();
                    return;
                }
                if (index >= end) {
                    countFinished();
                    const std::size_t run = next.value.fetch_add(1);
                    if (runs.empty()) {
                        index = run;
                        end = run + 1;
                    } else {
                        if (run >= runs.size()) return;
                        index = runs[run];
                        end = run + 1 < runs.size() ? runs[run + 1] : count;
                    }
                    if (index >= count) return;
                }
                // Nothing may leave a worker thread: a digest that fails in
                // an unexpected way leaves the file unread, like any other.
                Outcome outcome = Outcome::failed(FileHashError::Kind::unreadable);
                try {
                    outcome = operation(index, childStop, state);
                } catch (const std::exception&) {
                }
                // Each file's outcome is its own; the collector reads them
                // only once every thread is joined.
                outcomes[index] = std::move(outcome);
                ++uncounted;
            }
        });
    }

    std::size_t reported = 0;
    while (reported < count) {
        std::size_t done = 0;
        {
            std::unique_lock lock(mutex);
            finishedChanged.wait_for(lock, stop, progressLookEvery, [&] { return finished.value.load() == count; });
            done = finished.value.load();
            // A stop after the last file finished changes nothing.
            if (stop.stop_requested() && done < count) {
                lock.unlock();
                children.request_stop();
                workers.clear();  // joins
                return Unexpected(Cancelled{});
            }
        }
        // Every multiple of fifty passed since the last report, then the
        // end; a stop asked for from a report is acted on before the next.
        std::size_t mark = (reported / progressEvery + 1) * progressEvery;
        for (; mark <= done && !stop.stop_requested(); mark += progressEvery) {
            if (progress) progress({stage, static_cast<std::int64_t>(mark), static_cast<std::int64_t>(count)});
        }
        if (done == count && done % progressEvery != 0 && !stop.stop_requested() && progress) {
            progress({stage, static_cast<std::int64_t>(done), static_cast<std::int64_t>(count)});
        }
        reported = std::min(done, mark - progressEvery);
        if (done == count) reported = count;
    }
    workers.clear();
    return outcomes;
}

// What one digest of a file gave, in 34 bytes and no allocation: the search
// holds one per file it reads, so a digest's text is only made for a group.
struct Outcome {
    enum class State : std::uint8_t { sample, full, changed, unreadable, cancelled };
    std::array<unsigned char, 32> digest{};
    State state = State::cancelled;

    [[nodiscard]] static Outcome failed(FileHashError::Kind kind) {
        Outcome outcome;
        outcome.state = kind == FileHashError::Kind::changedDuringHashing ? State::changed
                        : kind == FileHashError::Kind::cancelled         ? State::cancelled
                                                                         : State::unreadable;
        return outcome;
    }
    // From a digest's 64 hex digits.
    [[nodiscard]] static Outcome of(const std::string& hex, State state) {
        Outcome outcome;
        outcome.state = state;
        const auto value = [](char digit) {
            return static_cast<unsigned char>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
        };
        for (std::size_t i = 0; i < outcome.digest.size() && 2 * i + 1 < hex.size(); ++i) {
            outcome.digest[i] = static_cast<unsigned char>(value(hex[2 * i]) << 4 | value(hex[2 * i + 1]));
        }
        return outcome;
    }
    [[nodiscard]] static Outcome of(const FileHasher::Digest& digest, State state) {
        return digest ? of(*digest, state) : failed(digest.error().kind);
    }

    [[nodiscard]] bool hasDigest() const { return state == State::sample || state == State::full; }
    [[nodiscard]] std::string hex() const { return FileHasher::hexDigest(digest.data(), digest.size()); }
};

// A file's status with its change time, which FileStat leaves out, whether
// it is the root of a mount and the mount it lies on (none where the kernel
// does not say), and the moment just before it was read.
struct SeenFile {
    FileStat status;
    std::int64_t changedNs = 0;
    std::optional<bool> isMountRoot;
    std::optional<std::uint64_t> mount;
    std::chrono::system_clock::time_point readAt;
};

// The status of `name` in the folder `folderFd` (AT_FDCWD: a path), without
// following a link. None when it cannot be read or the file system keeps no
// change time, which is what proves a file unchanged.
std::optional<SeenFile> seeFileAt(int folderFd, const char* name, std::chrono::system_clock::time_point readAt) {
    struct statx status {};
    if (::statx(folderFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &status) != 0) {
        return std::nullopt;
    }
    if ((status.stx_mask & STATX_CTIME) == 0) return std::nullopt;
    SeenFile seen{FileStat::fromStatx(status),
                  static_cast<std::int64_t>(status.stx_ctime.tv_sec) * 1'000'000'000 + status.stx_ctime.tv_nsec,
                  std::nullopt, std::nullopt, readAt};
    if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        seen.isMountRoot = (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    if ((status.stx_mask & STATX_MNT_ID) != 0) seen.mount = status.stx_mnt_id;
    return seen;
}

// The folder a reading thread holds open while it reads the status of the
// files in it by name: a walk of the whole path for every file costs more
// than the status read itself.
struct HeldFolder {
    std::int64_t folder = -1;
    FileDescriptor fd;
    std::optional<std::chrono::nanoseconds> lag;  // its file system's, once asked for
    std::size_t nextDigests = 0;                  // where the last search's table may hold the next file
};

// How far before the real time a change may be dated on the file system
// holding the item at `path`; the longest there is when it cannot be opened.
std::chrono::nanoseconds changeDateLagOf(const std::string& path) {
    const FileDescriptor fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return fd.isOpen() ? changeDateLagAt(fd.get()) : changeDateLag() + std::chrono::seconds(2);
}

// The candidates of a search as a list: each file is its place in the list.
class CandidateList {
public:
    explicit CandidateList(const std::vector<DuplicateCandidate>& candidates) : m_candidates(candidates) {}

    [[nodiscard]] std::size_t count() const { return m_candidates.size(); }
    [[nodiscard]] std::int64_t size(std::size_t file) const { return m_candidates[file].size; }
    [[nodiscard]] bool isDataless(std::size_t file) const { return m_candidates[file].isDataless; }
    [[nodiscard]] ItemKey key(std::size_t file) const { return m_candidates[file].key(); }
    [[nodiscard]] FileHasher::ExpectedFile expected(std::size_t file) const {
        const DuplicateCandidate& candidate = m_candidates[file];
        return {candidate.size, candidate.modified, candidate.key()};
    }
    [[nodiscard]] const std::string& path(std::size_t file) const { return m_candidates[file].path; }
    [[nodiscard]] const DuplicateCandidate& candidate(std::size_t file) const { return m_candidates[file]; }
    [[nodiscard]] const DuplicateCandidate& candidateIn(std::size_t file, const std::string& /*folderPath*/) const {
        return m_candidates[file];
    }
    // Files are not known by folder here: each status is read by its path.
    [[nodiscard]] static std::int64_t folder(std::size_t /*file*/) { return -1; }
    [[nodiscard]] static std::string folderPath(std::int64_t /*folder*/) { return {}; }
    [[nodiscard]] std::optional<SeenFile> see(std::size_t file, HeldFolder& /*held*/,
                                              std::chrono::system_clock::time_point readAt,
                                              bool /*holdFolder*/ = true) const {
        return seeFileAt(AT_FDCWD, path(file).c_str(), readAt);
    }
    [[nodiscard]] std::chrono::nanoseconds changeLag(std::size_t file, HeldFolder& /*held*/,
                                                     const SeenFile& /*seen*/) const {
        return changeDateLagOf(path(file));
    }

private:
    const std::vector<DuplicateCandidate>& m_candidates;
};

// The candidates of a search as places in the scan's tree: a path is made
// only while the file is read or once it is in a group, so a search over
// many files holds four bytes for each instead of its path.
class TreeCandidates {
public:
    TreeCandidates(const ScanTree& tree, std::vector<std::int32_t> entries)
        : m_tree(tree), m_entries(std::move(entries)) {}

    [[nodiscard]] std::size_t count() const { return m_entries.size(); }
    [[nodiscard]] std::int64_t size(std::size_t file) const { return entry(file).logicalSize; }
    [[nodiscard]] bool isDataless(std::size_t file) const { return entry(file).flags.contains(ScanEntryFlags::dataless); }
    [[nodiscard]] ItemKey key(std::size_t file) const { return {entry(file).device, entry(file).inode}; }
    [[nodiscard]] FileHasher::ExpectedFile expected(std::size_t file) const {
        return {entry(file).logicalSize, entry(file).modified, key(file)};
    }
    [[nodiscard]] std::string path(std::size_t file) const { return m_tree.path(m_entries[file]); }
    [[nodiscard]] DuplicateCandidate candidate(std::size_t file) const { return candidateFor(entry(file), path(file)); }
    // The same, its path made from its folder's.
    [[nodiscard]] DuplicateCandidate candidateIn(std::size_t file, const std::string& folderPath) const {
        return candidateFor(entry(file), PathUtilities::joined(folderPath, entry(file).name()));
    }
    // The folder holding the file: its entry in the tree.
    [[nodiscard]] std::int64_t folder(std::size_t file) const { return entry(file).parent; }
    [[nodiscard]] std::string folderPath(std::int64_t folder) const {
        return m_tree.path(static_cast<std::int32_t>(folder));
    }
    // The file's status by its name in its folder, which `held` keeps open
    // for the next file of the same folder; by its path when the folder
    // cannot be opened as one (gone, or a link now), or when no other file of
    // the folder comes next (`holdFolder` false): opening and closing a
    // folder for one file costs more than walking the file's whole path.
    [[nodiscard]] std::optional<SeenFile> see(std::size_t file, HeldFolder& held,
                                              std::chrono::system_clock::time_point readAt,
                                              bool holdFolder = true) const {
        const ScanEntry& item = entry(file);
        if (held.folder != item.parent && !holdFolder) return seeFileAt(AT_FDCWD, path(file).c_str(), readAt);
        if (held.folder != item.parent) {
            held.fd = FileDescriptor(
                ::open(folderPath(item.parent).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            held.folder = item.parent;
            held.lag.reset();
        }
        if (!held.fd.isOpen()) return seeFileAt(AT_FDCWD, path(file).c_str(), readAt);
        // A name is at most NAME_MAX bytes: terminated on the stack, no allocation.
        const std::string_view name = item.name();
        std::array<char, NAME_MAX + 1> terminated{};
        if (name.size() >= terminated.size()) return seeFileAt(AT_FDCWD, path(file).c_str(), readAt);
        std::copy(name.begin(), name.end(), terminated.begin());
        terminated[name.size()] = '\0';
        return seeFileAt(held.fd.get(), terminated.data(), readAt);
    }
    // The change-date lag of the file system of a file just seen: its
    // folder's, asked once per folder, unless the file is a mount of its own.
    [[nodiscard]] std::chrono::nanoseconds changeLag(std::size_t file, HeldFolder& held, const SeenFile& seen) const {
        if (!held.fd.isOpen() || held.folder != entry(file).parent || seen.isMountRoot != false) {
            return changeDateLagOf(path(file));
        }
        if (!held.lag) held.lag = changeDateLagAt(held.fd.get());
        return *held.lag;
    }

private:
    [[nodiscard]] const ScanEntry& entry(std::size_t file) const { return m_tree.entry(m_entries[file]); }

    const ScanTree& m_tree;
    std::vector<std::int32_t> m_entries;
};

bool isAsExpected(const FileStat& status, const FileHasher::ExpectedFile& expected) {
    return status.isRegularFile() && status.size == expected.size && status.modified == expected.modified &&
           ItemKey::of(status) == expected.key;
}

// The change time a digest read after `seen` may be kept under. None when
// the file changed so recently that a write during the read could be dated
// with that same time: a write after the status was read is dated no earlier
// than `lag` (its file system's) before that moment, so an older change time
// always moves.
std::optional<std::int64_t> keepableChange(const SeenFile& seen, std::chrono::nanoseconds lag) {
    const auto limit =
        std::chrono::duration_cast<std::chrono::nanoseconds>(seen.readAt.time_since_epoch() - lag).count();
    if (seen.changedNs >= limit) return std::nullopt;
    return seen.changedNs;
}

// The digests `previous` holds for the file as `seen` now, if the file is
// still what the scan saw.
std::optional<DigestTable::Digests> reusableDigests(const DigestTable* previous, const std::optional<SeenFile>& seen,
                                                    const FileHasher::ExpectedFile& expected, HeldFolder& held) {
    if (!previous || !seen || !isAsExpected(seen->status, expected)) return std::nullopt;
    return previous->find({expected.key, expected.size, seen->changedNs}, held.nextDigests);
}

// A full digest kept from the sample read, once the file proves to be still
// the candidate, judged as the full digest judges it before reading.
Outcome keptDigest(const std::string& path, const FileHasher::ExpectedFile& file, const Outcome& sampled) {
    const std::optional<FileStat> now = FileStat::lstat(path);
    if (!now) return Outcome::failed(FileHashError::Kind::changedDuringHashing);
    if (!now->isRegularFile()) return Outcome::failed(FileHashError::Kind::unreadable);
    if (now->size != file.size || now->modified != file.modified || ItemKey::of(*now) != file.key) {
        return Outcome::failed(FileHashError::Kind::changedDuringHashing);
    }
    return sampled;
}

// A member of a group as its digest and place in the group. It carries
// its digest's first eight bytes, read as a number in the digest's own
// order, so that most comparisons need not follow it to the digest.
struct Member {
    std::uint64_t leading = 0;
    const DigestTable::Bytes* digest = nullptr;
    std::size_t place = 0;
};

std::uint64_t leadingOf(const DigestTable::Bytes& digest) {
    std::uint64_t leading = 0;
    for (std::size_t i = 0; i < sizeof leading; ++i) leading = leading << 8 | digest[i];
    return leading;
}

// Splits each group by the digest its members got, each new group in its
// members' order; failures are listed instead. Gives the new groups of at
// least two, in the order of the groups they came from. The outcome of the
// n-th member of all groups in turn is outcomes[n], or outcomes[placeOf[n]]
// where `placeOf` is given. Groups are split on up to `threads` threads.
template <typename Files>
std::vector<std::vector<std::size_t>> splitByDigest(const std::vector<std::vector<std::size_t>>& groups,
                                                    const std::vector<Outcome>& outcomes, const Files& files,
                                                    std::vector<std::string>& changed,
                                                    std::vector<std::string>& unreadable, int threads,
                                                    const std::vector<std::size_t>* placeOf = nullptr) {
    std::vector<std::size_t> starts(groups.size() + 1, 0);
    for (std::size_t g = 0; g < groups.size(); ++g) starts[g + 1] = starts[g] + groups[g].size();
    struct Part {
        std::vector<std::vector<std::size_t>> groups;
        std::vector<std::string> changed;
        std::vector<std::string> unreadable;
    };
    constexpr std::size_t groupsPerPart = 256;
    std::vector<Part> parts((groups.size() + groupsPerPart - 1) / groupsPerPart);
    inParallel<std::vector<Member>>(groups.size(), groupsPerPart, threads, [&](std::size_t first, std::size_t last, std::vector<Member>& members) {
        Part& part = parts[first / groupsPerPart];
        for (std::size_t g = first; g < last; ++g) {
            const std::vector<std::size_t>& group = groups[g];
            // Sorted: a group can hold thousands of files of one size.
            members.clear();
            for (std::size_t i = 0; i < group.size(); ++i) {
                const std::size_t position = starts[g] + i;
                const Outcome& outcome = outcomes[placeOf ? (*placeOf)[position] : position];
                if (!outcome.hasDigest()) {
                    (outcome.state == Outcome::State::changed ? part.changed : part.unreadable).emplace_back(files.path(group[i]));
                    continue;
                }
                members.push_back({leadingOf(outcome.digest), &outcome.digest, i});
            }
            std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
                if (a.leading != b.leading) return a.leading < b.leading;
                return *a.digest != *b.digest ? *a.digest < *b.digest : a.place < b.place;
            });
            for (std::size_t start = 0; start < members.size();) {
                std::size_t end = start + 1;
                while (end < members.size() && members[end].leading == members[start].leading &&
                       *members[end].digest == *members[start].digest) {
                    ++end;
                }
                if (end - start >= 2) {
                    std::vector<std::size_t>& split = part.groups.emplace_back();
                    split.reserve(end - start);
                    for (std::size_t i = start; i < end; ++i) split.push_back(group[members[i].place]);
                }
                start = end;
            }
        }
    });
    std::vector<std::vector<std::size_t>> result;
    std::size_t count = 0;
    for (const Part& part : parts) count += part.groups.size();
    result.reserve(count);
    for (Part& part : parts) {
        for (auto& split : part.groups) result.push_back(std::move(split));
        changed.insert(changed.end(), std::make_move_iterator(part.changed.begin()), std::make_move_iterator(part.changed.end()));
        unreadable.insert(unreadable.end(), std::make_move_iterator(part.unreadable.begin()),
                          std::make_move_iterator(part.unreadable.end()));
    }
    return result;
}

// The places of `folders` in order of folder, in their own order within a
// folder (a stable sort). Folders are places in the scan's tree, so where
// they span not much more than the files a count of each sorts them in two
// passes; sorting pairs took a tenth of a search that read no file.
void orderByFolder(const std::vector<std::int64_t>& folders, std::vector<std::size_t>& order) {
    order.resize(folders.size());
    if (folders.empty()) return;
    const auto [low, high] = std::minmax_element(folders.begin(), folders.end());
    const auto span = static_cast<std::uint64_t>(*high - *low) + 1;
    if (span > 4 * static_cast<std::uint64_t>(folders.size()) + 4096) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&folders](std::size_t a, std::size_t b) { return folders[a] < folders[b]; });
        return;
    }
    std::vector<std::uint32_t> starts(span + 1, 0);
    for (const std::int64_t folder : folders) ++starts[static_cast<std::size_t>(folder - *low) + 1];
    for (std::size_t f = 1; f < starts.size(); ++f) starts[f] += starts[f - 1];
    for (std::size_t i = 0; i < folders.size(); ++i) order[starts[static_cast<std::size_t>(folders[i] - *low)]++] = i;
}

struct SizedPlace {
    std::uint64_t size = 0;
    ItemKey key;
    std::size_t place = 0;
};

// Sorts `files` by size, keeping the order of files of one size: a radix
// sort, a byte of the size at a time, skipping the bytes no two sizes differ in.
void sortBySize(std::vector<SizedPlace>& files) {
    std::uint64_t varying = 0;
    for (const SizedPlace& file : files) varying |= file.size ^ files.front().size;
    std::vector<SizedPlace> sorted(files.size());
    for (unsigned shift = 0; shift < 64; shift += 8) {
        if (((varying >> shift) & 0xff) == 0) continue;
        std::array<std::size_t, 257> starts{};
        for (const SizedPlace& file : files) ++starts[((file.size >> shift) & 0xff) + 1];
        for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
        for (const SizedPlace& file : files) sorted[starts[(file.size >> shift) & 0xff]++] = file;
        files.swap(sorted);
    }
}

template <typename Files>
SearchResult searchFiles(const Files& files, std::int64_t skippedPlaceholders, std::int64_t skippedManaged,
                         const DuplicateScanOptions& options, const ProgressCallback& progress,
                         const std::stop_token& stop, DigestReuse* reuse) {
    const auto candidateCount = static_cast<std::int64_t>(files.count());
    if (progress) progress({Stage::grouping, 0, candidateCount});

    // Grouping: by size, then hard links of one file folded onto the name
    // that sorts first. Files are sorted by size and identity, so only the
    // names of one inode are ever compared by path.
    struct Sized {
        std::int64_t size = 0;
        ItemKey key;
        std::size_t file = 0;
    };
    std::vector<Sized> sized;
    {
        // Sorted first by size alone, a byte at a time (a search that reads
        // no file spent a tenth of its time sorting the whole records); only
        // files that share a size are then sorted by identity.
        std::vector<SizedPlace> bySize;
        bySize.reserve(files.count());
        for (std::size_t i = 0; i < files.count(); ++i) {
            if (files.size(i) < options.minimumSize) continue;
            if (options.skipCloudPlaceholders && files.isDataless(i)) continue;
            bySize.push_back({static_cast<std::uint64_t>(files.size(i)), files.key(i), i});
        }
        sortBySize(bySize);
        sized.reserve(bySize.size());
        for (std::size_t start = 0; start < bySize.size();) {
            std::size_t end = start + 1;
            while (end < bySize.size() && bySize[end].size == bySize[start].size) ++end;
            if (end - start >= 2) {
                const std::size_t first = sized.size();
                for (std::size_t i = start; i < end; ++i) {
                    const std::size_t file = bySize[i].place;
                    sized.push_back({static_cast<std::int64_t>(bySize[i].size), bySize[i].key, file});
                }
                std::sort(sized.begin() + static_cast<std::ptrdiff_t>(first), sized.end(), [](const Sized& a, const Sized& b) {
                    return std::tie(a.key.device, a.key.inode, a.file) < std::tie(b.key.device, b.key.inode, b.file);
                });
            }
            start = end;
        }
    }
    std::unordered_map<std::size_t, std::vector<std::string>> hardLinks;
    std::vector<std::vector<std::size_t>> sizeGroups;
    for (std::size_t start = 0; start < sized.size();) {
        std::size_t end = start + 1;
        while (end < sized.size() && sized[end].size == sized[start].size) ++end;
        std::vector<std::size_t> distinct;
        for (std::size_t first = start; end - start >= 2 && first < end;) {
            std::size_t last = first + 1;
            while (last < end && sized[last].key == sized[first].key) ++last;
            if (last - first == 1) {
                distinct.push_back(sized[first].file);
            } else {
                std::vector<std::pair<std::string, std::size_t>> named;
                for (std::size_t i = first; i < last; ++i) named.emplace_back(files.path(sized[i].file), sized[i].file);
                std::sort(named.begin(), named.end());
                distinct.push_back(named.front().second);
                std::vector<std::string>& links = hardLinks[named.front().second];
                for (std::size_t i = 1; i < named.size(); ++i) links.push_back(std::move(named[i].first));
            }
            first = last;
        }
        if (distinct.size() >= 2) sizeGroups.push_back(std::move(distinct));
        start = end;
    }
    sized = {};

    std::vector<std::string> changed;
    std::vector<std::string> unreadable;

    const DigestTable* previous = reuse ? reuse->previous.get() : nullptr;
    // With the last search's digests most files cost a status read and no
    // more, so more threads read statuses than files may be read at once;
    // a file's bytes are read only within the allowance.
    const int readers = std::max(1, options.maxConcurrency);
    const int statusReaders = previous ? std::max(readers, static_cast<int>(std::thread::hardware_concurrency())) : readers;
    // Sampling. Files small enough to be read whole for their sample are
    // told apart by their full digest instead, kept so they are not read again.
    std::vector<std::size_t> sampled;
    for (const auto& group : sizeGroups) sampled.insert(sampled.end(), group.begin(), group.end());
    // Taken folder by folder, so that a reading thread keeps its folder open
    // from one file to the next, and within a folder in the order of sizes
    // (the tree's own order was measured to cost the first search more).
    // A thread takes a folder's files together, up to a few dozen at a time
    // (a sample reads at most three pieces of each), so it opens the folder
    // once for them instead of each thread opening it for a file or two.
    constexpr std::size_t filesPerRun = 32;
    std::vector<std::size_t> order(sampled.size());
    std::vector<std::size_t> runs;
    // Whether the file read at each place shares its folder with the next
    // one: a thread holds a folder open only for a folder of several files.
    std::vector<std::uint8_t> sharesFolderWithNext(sampled.size(), 0);
    {
        std::vector<std::int64_t> folders(sampled.size());
        inParallel<NoState>(sampled.size(), 16384, statusReaders, [&](std::size_t first, std::size_t last, NoState&) {
            for (std::size_t i = first; i < last; ++i) folders[i] = files.folder(sampled[i]);
        });
        orderByFolder(folders, order);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const bool newFolder = i == 0 || folders[order[i]] != folders[order[i - 1]];
            if (newFolder || i - runs.back() == filesPerRun) runs.push_back(i);
            if (!newFolder) sharesFolderWithNext[i - 1] = 1;
        }
    }
    // What is learnt of each sampled file is kept at its place in this
    // order, so that each reading thread writes along its own run instead of
    // all over every list. `readAt` is that place for each of the sampled,
    // `sampledAt` for each file (every file that reaches a group was sampled),
    // `fileRead` the file read at each place.
    std::vector<std::size_t> readAt(sampled.size());
    std::vector<std::size_t> sampledAt(files.count(), 0);
    std::vector<std::size_t> fileRead(sampled.size());
    for (std::size_t place = 0; place < order.size(); ++place) {
        readAt[order[place]] = place;
        fileRead[place] = sampled[order[place]];
        sampledAt[fileRead[place]] = place;
    }
    order = {};

    // With digests to carry over, each file's status is read before it is:
    // a digest is taken from the last search under its change time, or kept
    // under it. A file whose digests are all taken over is read no further:
    // that one status read is all it costs.
    const auto now = [reuse] { return reuse && reuse->now ? reuse->now() : std::chrono::system_clock::now(); };
    std::vector<std::optional<std::int64_t>> sampledChange(reuse ? sampled.size() : 0);
    // The full digest taken over with a large file's sample digest, and
    // whether the sampled file is the root of a mount (0 not known, 1 no, 2 yes).
    std::vector<std::optional<DigestTable::Bytes>> takenFull(reuse ? sampled.size() : 0);
    std::vector<std::uint8_t> mountRoot(reuse ? sampled.size() : 0, 0);
    // The mount each sampled file lay on when its status was read. Each
    // list holds a file at its place in the order of reading.
    std::vector<std::optional<std::uint64_t>> mounts(reuse ? sampled.size() : 0);
    std::vector<std::uint8_t> takenOver(reuse ? sampled.size() : 0, 0);
    // Digests taken over are counted afterwards from these marks: a count
    // every thread added to at each file cost more than the file's own work.
    const auto reusedOutcome = [](const DigestTable::Bytes& digest, Outcome::State state) {
        Outcome outcome;
        outcome.digest = digest;
        outcome.state = state;
        return outcome;
    };
    std::counting_semaphore<> reading(readers);
    struct ReadingSlot {
        explicit ReadingSlot(std::counting_semaphore<>& slots) : slots(slots) { slots.acquire(); }
        ReadingSlot(const ReadingSlot&) = delete;
        ReadingSlot& operator=(const ReadingSlot&) = delete;
        ~ReadingSlot() { slots.release(); }
        std::counting_semaphore<>& slots;
    };
    auto inOrder = runBounded<Outcome, HeldFolder>(
        sampled.size(), Stage::sampling, statusReaders, progress, stop,
        [&](std::size_t index, const std::stop_token&, HeldFolder& held) {
            const std::size_t file = fileRead[index];
            const FileHasher::ExpectedFile expected = files.expected(file);
            // The kind of digest sortingDigest gives for this size.
            const bool whole = static_cast<std::size_t>(expected.size) <= FileHasher::wholeSampleLimit;
            const Outcome::State kind = whole ? Outcome::State::full : Outcome::State::sample;
            std::optional<SeenFile> seen;
            if (reuse) seen = files.see(file, held, now(), sharesFolderWithNext[index] != 0);
            if (seen && seen->isMountRoot) mountRoot[index] = *seen->isMountRoot ? 2 : 1;
            if (seen) mounts[index] = seen->mount;
            if (const auto kept = reusableDigests(previous, seen, expected, held)) {
                if (const auto& digest = whole ? kept->full : kept->sample) {
                    sampledChange[index] = seen->changedNs;
                    takenOver[index] = 1;
                    if (!whole) takenFull[index] = kept->full;
                    return reusedOutcome(*digest, kind);
                }
            }
            const std::string path = files.path(file);
            const ReadingSlot slot(reading);
            auto sorting = FileHasher::sortingDigest(path, expected);
            if (!sorting) return Outcome::failed(sorting.error().kind);
            if (seen && isAsExpected(seen->status, expected)) {
                sampledChange[index] = keepableChange(*seen, files.changeLag(file, held, *seen));
            }
            return Outcome::of(sorting->digest, sorting->isFull ? Outcome::State::full : Outcome::State::sample);
        },
        runs);
    if (!inOrder) return Unexpected(Cancelled{});
    std::vector<Outcome> samples = std::move(*inOrder);  // in the order of reading
    std::vector<std::vector<std::size_t>> sampleGroups =
        splitByDigest(sizeGroups, samples, files, changed, unreadable, statusReaders, &readAt);
    readAt = {};
    sizeGroups = {};

    // Hashing: each file must still be what the scan saw.
    std::vector<std::size_t> hashed;
    for (const auto& group : sampleGroups) hashed.insert(hashed.end(), group.begin(), group.end());
    std::vector<std::optional<std::int64_t>> hashedChange(reuse ? hashed.size() : 0);
    std::vector<std::uint8_t> hashedTakenOver(reuse ? hashed.size() : 0, 0);
    std::vector<std::uint8_t> hashedReused(reuse ? hashed.size() : 0, 0);
    // With the last search's digests most files were settled by their
    // sample's status read: they are handed out a few dozen at a time, as a
    // file each would cost more in handing out than in settling.
    std::vector<std::size_t> hashedRuns;
    if (previous) {
        for (std::size_t start = 0; start < hashed.size(); start += filesPerRun) hashedRuns.push_back(start);
    }
    auto digests = runBounded<Outcome, HeldFolder>(
        hashed.size(), Stage::hashing, statusReaders, progress, stop,
        [&](std::size_t index, const std::stop_token& childStop, HeldFolder& held) {
            const std::size_t file = hashed[index];
            const std::size_t at = sampledAt[file];
            const Outcome& sample = samples[at];
            // A digest taken over was proven current by the status just read for it.
            if (reuse && takenOver[at] && sample.state == Outcome::State::full) return sample;
            if (reuse && takenFull[at]) {
                hashedChange[index] = sampledChange[at];
                hashedTakenOver[index] = 1;
                hashedReused[index] = 1;
                return reusedOutcome(*takenFull[at], Outcome::State::full);
            }
            const FileHasher::ExpectedFile expected = files.expected(file);
            const std::string path = files.path(file);
            if (sample.state == Outcome::State::full) return keptDigest(path, expected, sample);
            std::optional<SeenFile> seen;
            if (reuse) seen = files.see(file, held, now());
            if (const auto kept = reusableDigests(previous, seen, expected, held); kept && kept->full) {
                hashedChange[index] = seen->changedNs;
                hashedReused[index] = 1;
                return reusedOutcome(*kept->full, Outcome::State::full);
            }
            Outcome outcome;
            {
                const ReadingSlot slot(reading);
                outcome = Outcome::of(FileHasher::sha256(path, expected, childStop), Outcome::State::full);
            }
            if (outcome.hasDigest() && seen && isAsExpected(seen->status, expected)) {
                hashedChange[index] = keepableChange(*seen, files.changeLag(file, held, *seen));
            }
            return outcome;
        },
        hashedRuns);
    if (!digests) return Unexpected(Cancelled{});
    if (reuse) {
        // A search that took over every digest of the last one and made
        // none keeps the same table: nothing in it went away or changed.
        std::size_t takenFiles = 0;
        std::size_t reused = 0;
        bool madeAny = false;
        for (std::size_t i = 0; i < sampled.size(); ++i) {
            takenFiles += takenOver[i];
            madeAny = madeAny || (!takenOver[i] && sampledChange[i] && samples[i].hasDigest());
        }
        reused += takenFiles;
        for (std::size_t i = 0; i < hashed.size(); ++i) {
            reused += hashedReused[i];
            madeAny = madeAny || (!hashedTakenOver[i] && hashedChange[i] && (*digests)[i].hasDigest());
        }
        if (previous && !madeAny && takenFiles == previous->size()) {
            reuse->made = std::make_shared<const DigestTable>(*previous, reused);
        } else {
            std::vector<DigestTable::Entry> madeEntries;
            madeEntries.reserve(sampled.size());
            // In the order the next search looks them up, folder by folder.
            for (std::size_t i = 0; i < fileRead.size(); ++i) {
                const Outcome& outcome = samples[i];
                if (!sampledChange[i] || !outcome.hasDigest()) continue;
                const std::size_t file = fileRead[i];
                DigestTable::Entry entry{{files.key(file), files.size(file), *sampledChange[i]}, {}, {}};
                (outcome.state == Outcome::State::full ? entry.full : entry.sample) = outcome.digest;
                madeEntries.push_back(entry);
            }
            for (std::size_t i = 0; i < hashed.size(); ++i) {
                if (!hashedChange[i] || !(*digests)[i].hasDigest()) continue;
                madeEntries.push_back(
                    {{files.key(hashed[i]), files.size(hashed[i]), *hashedChange[i]}, {}, (*digests)[i].digest});
            }
            reuse->made = std::make_shared<const DigestTable>(std::move(madeEntries), reused);
        }
    }
    fileRead = {};
    samples = {};
    takenFull = {};

    DuplicateScanResult result;
    std::vector<std::vector<std::size_t>> fullGroups = splitByDigest(sampleGroups, *digests, files, changed, unreadable, statusReaders);
    // The digest of each full group: that of its first member.
    std::vector<std::size_t> hashedAt(files.count(), 0);
    for (std::size_t i = 0; i < hashed.size(); ++i) hashedAt[hashed[i]] = i;
    // Whether a copy lies on a volume mounted read-only: asked once for each
    // mount the copies' status reads named; without one, a file that is not
    // itself the root of a mount lies on its folder's, so a folder is asked
    // once for all its files, and any other file by its own path. A copy's
    // path is made from its folder's, made once per folder.
    struct FolderFacts {
        std::string path;
        std::optional<bool> readOnly;
    };
    // What a thread building groups has learnt of folders and mounts.
    struct Learnt {
        std::unordered_map<std::int64_t, FolderFacts> folders;
        std::unordered_map<std::uint64_t, bool> readOnlyMounts;
    };
    const auto onReadOnlyVolume = [](const std::string& path) {
        struct statvfs volume {};
        return ::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
    };
    const auto copyOf = [&](std::size_t file, Learnt& learnt) {
        const std::int64_t folder = files.folder(file);
        if (folder < 0) {
            DuplicateCandidate copy = files.candidate(file);
            copy.isReadOnly = onReadOnlyVolume(copy.path);
            return copy;
        }
        FolderFacts& facts = learnt.folders[folder];
        if (facts.path.empty()) facts.path = files.folderPath(folder);
        DuplicateCandidate copy = files.candidateIn(file, facts.path);
        if (reuse && mounts[sampledAt[file]]) {
            const auto [known, isNew] = learnt.readOnlyMounts.try_emplace(*mounts[sampledAt[file]], false);
            if (isNew) known->second = onReadOnlyVolume(copy.path);
            copy.isReadOnly = known->second;
        } else if (!reuse || mountRoot[sampledAt[file]] != 1) {
            copy.isReadOnly = onReadOnlyVolume(copy.path);
        } else {
            if (!facts.readOnly) facts.readOnly = onReadOnlyVolume(facts.path);
            copy.isReadOnly = *facts.readOnly;
        }
        return copy;
    };
    // Each group made on its own (with tens of thousands of copies, one
    // thread making them all is a large part of a search that reads
    // nothing), then ranked.
    result.groups.resize(fullGroups.size());
    std::vector<std::pair<std::int64_t, std::size_t>> ranked(fullGroups.size());
    constexpr std::size_t groupsPerRun = 64;
    inParallel<Learnt>(fullGroups.size(), groupsPerRun, statusReaders, [&](std::size_t first, std::size_t last, Learnt& learnt) {
        for (std::size_t g = first; g < last; ++g) {
            const std::vector<std::size_t>& members = fullGroups[g];
            DuplicateGroup& group = result.groups[g];
            group.hash = (*digests)[hashedAt[members.front()]].hex();
            group.size = files.size(members.front());
            group.files.reserve(members.size());
            for (const std::size_t file : members) {
                // Told once the copy is known to be one: a copy that cannot be
                // moved frees nothing, so it is never chosen nor counted.
                group.files.push_back(copyOf(file, learnt));
                if (const auto links = hardLinks.find(file); links != hardLinks.end()) {
                    group.hardLinkedPaths.insert(group.hardLinkedPaths.end(), links->second.begin(),
                                                 links->second.end());
                }
            }
            std::sort(group.files.begin(), group.files.end(),
                      [](const DuplicateCandidate& a, const DuplicateCandidate& b) { return a.path < b.path; });
            ranked[g] = {group.reclaimableBytes(), g};
        }
    });
    // Most bytes to get back first; sorted as places, then moved once.
    std::sort(ranked.begin(), ranked.end(), [&groups = result.groups](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : groups[a.second].hash < groups[b.second].hash;
    });
    std::vector<DuplicateGroup> ordered;
    ordered.reserve(ranked.size());
    for (const auto& [bytes, g] : ranked) ordered.push_back(std::move(result.groups[g]));
    result.groups = std::move(ordered);

    const auto enteredHashing = static_cast<std::int64_t>(hashed.size());
    if (progress) progress({Stage::done, enteredHashing, enteredHashing});
    std::sort(changed.begin(), changed.end());
    std::sort(unreadable.begin(), unreadable.end());
    result.candidatesConsidered = candidateCount;
    result.changedDuringScan = std::move(changed);
    result.unreadable = std::move(unreadable);
    result.skippedCloudPlaceholders = skippedPlaceholders;
    result.skippedManagedFiles = skippedManaged;
    result.date = DuplicateScanResult::Clock::now();
    return result;
}

}  // namespace

namespace {

// Collects the candidates of `tree`, handing each to `take` as its index
// and a call that makes its path, and counts those left out for reasons the user is told about.
template <typename Take>
void collect(const ScanTree& tree, const DuplicateScanOptions& options, std::int64_t& skippedPlaceholders,
             std::int64_t& skippedManaged, Take take) {
    if (tree.entries().empty()) return;

    std::vector<std::string> excluded;
    excluded.reserve(options.excludedFolders.size());
    for (const std::string& folder : options.excludedFolders) excluded.push_back(PathUtilities::standardize(folder));

    std::int32_t scope = 0;
    if (options.scopePath) {
        const std::optional<std::int32_t> found = tree.index(*options.scopePath);
        if (!found) return;
        scope = *found;
    }

    const std::size_t count = tree.entries().size();
    const std::vector<bool> reachable = reachableEntries(tree);
    std::vector<bool> hidden(count, false);
    std::vector<bool> inScope(count, scope == 0);
    inScope[static_cast<std::size_t>(scope)] = true;

    const std::string& homeTrash = options.ownership.library().trashFolder();
    // Whether an item's path is one of the excluded folders, in a Trash or a
    // tool's is judged once for all the items of a folder: each rule looks at
    // the folders holding the item, which its siblings share, and at the
    // item's own path only where that is a place the rule names (an excluded
    // folder, the home Trash, a place the ownership rule names) or its name
    // is that of a volume's Trash. A folder directly holding such a place
    // has each of its items judged by its own path.
    struct FolderJudgement {
        std::int32_t folder = -1;
        std::string path;  // with its trailing "/"
        bool askEachItem = false;
        bool excluded = false;
        bool inTrash = false;
        bool managed = false;
    } held;
    const auto holdsDirectly = [](std::string_view folder, std::string_view place) {
        return PathUtilities::parentView(place) == folder && place != folder;
    };
    const auto isExcluded = [&excluded](std::string_view path) {
        return std::any_of(excluded.begin(), excluded.end(), [path](const std::string& folder) {
            return PathUtilities::isWithinStandardPath(path, folder, true);
        });
    };
    for (std::size_t i = 0; i < count; ++i) {
        const ScanEntry& entry = tree.entries()[i];
        if (i > 0) {
            const auto parent = static_cast<std::size_t>(entry.parent);
            hidden[i] = hidden[parent] || entry.flags.contains(ScanEntryFlags::hidden);
            if (scope != 0 && i != static_cast<std::size_t>(scope)) inScope[i] = inScope[parent];
        }
        if (!reachable[i] || !inScope[i]) continue;
        if (!entry.flags.isDisjoint(neverCandidates)) continue;
        if (entry.logicalSize < options.minimumSize) continue;
        if (!options.includeHidden && hidden[i]) continue;
        if (options.categories && !options.categories->contains(entry.category())) continue;
        if (entry.flags.contains(ScanEntryFlags::dataless) && options.skipCloudPlaceholders) {
            ++skippedPlaceholders;
            continue;
        }
        // Tree paths are already standard: names hold no "/", "." or "..".
        // A folder's files follow one another, so it is judged once.
        if (i > 0 && entry.parent != held.folder) {
            held.folder = entry.parent;
            const std::string folder = tree.path(held.folder);
            held.askEachItem = holdsDirectly(folder, homeTrash) ||
                               std::any_of(excluded.begin(), excluded.end(), [&](const std::string& place) {
                                   return holdsDirectly(folder, place);
                               });
            FileOwnershipClassifier::FolderContents owner;
            if (options.skipManagedFiles) owner = options.ownership.managedOwnerOfContents(folder);
            held.askEachItem = held.askEachItem || owner.askEachItem;
            held.excluded = isExcluded(folder);
            held.inTrash = TrashFolders::isInTrash(folder, homeTrash);
            held.managed = owner.owner.has_value();
            held.path = folder;
            if (held.path != "/") held.path += '/';
        }
        const auto pathOf = [&] {
            if (i == 0) return tree.path(0);
            std::string path;
            path.reserve(held.path.size() + entry.name().size());
            path.append(held.path).append(entry.name());
            return path;
        };
        if (i == 0 || held.askEachItem) {
            const std::string path = pathOf();
            if (isExcluded(path)) continue;
            // What lies in a Trash is on its way out: never a copy to find or keep.
            if (TrashFolders::isInTrash(path, homeTrash)) continue;
            if (options.skipManagedFiles && options.ownership.managedOwner(path)) {
                ++skippedManaged;
                continue;
            }
        } else {
            if (held.excluded) continue;
            if (held.inTrash || TrashFolders::isVolumeTrashName(entry.name())) continue;
            if (held.managed) {
                ++skippedManaged;
                continue;
            }
        }
        take(static_cast<std::int32_t>(i), pathOf);
    }
}

}  // namespace

CandidateSet collectCandidates(const ScanTree& tree, const DuplicateScanOptions& options) {
    CandidateSet set;
    collect(tree, options, set.skippedPlaceholders, set.skippedManaged, [&](std::int32_t index, const auto& pathOf) {
        set.candidates.push_back(candidateFor(tree.entry(index), pathOf()));
    });
    return set;
}

SearchResult findDuplicates(const CandidateSet& set, const DuplicateScanOptions& options,
                            const ProgressCallback& progress, std::stop_token stop, DigestReuse* reuse) {
    return searchFiles(CandidateList(set.candidates), set.skippedPlaceholders, set.skippedManaged, options, progress,
                       stop, reuse);
}

SearchResult findDuplicates(const ScanTree& tree, const DuplicateScanOptions& options, const ProgressCallback& progress,
                            std::stop_token stop, DigestReuse* reuse) {
    std::int64_t skippedPlaceholders = 0;
    std::int64_t skippedManaged = 0;
    std::vector<std::int32_t> entries;
    collect(tree, options, skippedPlaceholders, skippedManaged,
            [&entries](std::int32_t index, const auto&) { entries.push_back(index); });
    entries.shrink_to_fit();
    return searchFiles(TreeCandidates(tree, std::move(entries)), skippedPlaceholders, skippedManaged, options,
                       progress, stop, reuse);
}

}  // namespace kestrune::DuplicateFinder
