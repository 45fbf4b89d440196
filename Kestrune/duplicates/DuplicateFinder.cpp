#include "Kestrune/duplicates/DuplicateFinder.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "Kestrune/duplicates/FileHasher.hpp"
#include "Kestrune/foundation/ChangeDates.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune::DuplicateFinder {
namespace {

using Stage = DuplicateScanProgress::Stage;

constexpr ScanEntryFlags neverCandidates{ScanEntryFlags::directory, ScanEntryFlags::symlink,
                                         ScanEntryFlags::insidePackage, ScanEntryFlags::special};
constexpr std::int64_t progressEvery = 50;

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
// (a sliding window: each thread takes the next file as soon as it is done)
// while the calling thread collects outcomes and reports progress. A stop
// request ends the run, with every thread joined, unless every file has
// already finished.
template <typename Outcome, typename Operation>
Expected<std::vector<Outcome>, Cancelled> runBounded(std::size_t count, Stage stage, int limit,
                                                     const ProgressCallback& progress, const std::stop_token& stop,
                                                     Operation operation) {
    std::vector<Outcome> outcomes(count);
    if (count == 0) return outcomes;

    std::stop_source children;
    std::stop_callback forward(stop, [&children] { children.request_stop(); });
    std::mutex mutex;
    std::condition_variable_any finishedChanged;
    std::size_t finished = 0;  // guarded by mutex
    std::size_t next = 0;      // guarded by mutex

    const auto window = static_cast<std::size_t>(std::max(1, limit));
    std::vector<std::jthread> workers;
    workers.reserve(std::min(window, count));
    for (std::size_t w = 0; w < std::min(window, count); ++w) {
        workers.emplace_back([&] {
            const std::stop_token childStop = children.get_token();
            for (;;) {
                std::size_t index = 0;
                {
                    std::lock_guard lock(mutex);
                    if (childStop.stop_requested() || next >= count) return;
                    index = next++;
                }
                // Nothing may leave a worker thread: a digest that fails in
                // an unexpected way leaves the file unread, like any other.
                Outcome outcome = Outcome::failed(FileHashError::Kind::unreadable);
                try {
                    outcome = operation(index, childStop);
                } catch (const std::exception&) {
                }
                std::lock_guard lock(mutex);
                outcomes[index] = std::move(outcome);
                ++finished;
                // The collector acts only on these counts; waking it for
                // every file would cost more than hashing a small one.
                if (finished % progressEvery == 0 || finished == count) finishedChanged.notify_all();
            }
        });
    }

    std::size_t reported = 0;
    while (reported < count) {
        std::size_t done = 0;
        {
            std::unique_lock lock(mutex);
            finishedChanged.wait(lock, stop, [&] { return finished / progressEvery > reported / progressEvery || finished == count; });
            // A stop after the last file finished changes nothing.
            if (stop.stop_requested() && finished < count) {
                lock.unlock();
                children.request_stop();
                workers.clear();  // joins
                return Unexpected(Cancelled{});
            }
            done = finished;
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
    void sortByPath(std::vector<std::size_t>& files) const {
        std::sort(files.begin(), files.end(),
                  [this](std::size_t a, std::size_t b) { return m_candidates[a].path < m_candidates[b].path; });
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
    void sortByPath(std::vector<std::size_t>& files) const {
        std::vector<std::pair<std::string, std::size_t>> named;
        named.reserve(files.size());
        for (const std::size_t file : files) named.emplace_back(path(file), file);
        std::sort(named.begin(), named.end());
        for (std::size_t i = 0; i < files.size(); ++i) files[i] = named[i].second;
    }

private:
    [[nodiscard]] const ScanEntry& entry(std::size_t file) const { return m_tree.entry(m_entries[file]); }

    const ScanTree& m_tree;
    std::vector<std::int32_t> m_entries;
};

// A file's status with its change time, which FileStat leaves out, and the
// moment just before it was read.
struct SeenFile {
    FileStat status;
    std::int64_t changedNs = 0;
    std::chrono::system_clock::time_point readAt;
};

std::optional<SeenFile> seeFile(const std::string& path) {
    const auto readAt = std::chrono::system_clock::now();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return SeenFile{FileStat::fromStat(status),
                    static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec, readAt};
}

bool isAsExpected(const FileStat& status, const FileHasher::ExpectedFile& expected) {
    return status.isRegularFile() && status.size == expected.size && status.modified == expected.modified &&
           ItemKey::of(status) == expected.key;
}

// The change time a digest read after `seen` may be kept under. None when
// the file changed so recently that a write during the read could be dated
// with that same time: a write after the status was read is dated no earlier
// than the lag before that moment, so an older change time always moves.
std::optional<std::int64_t> keepableChange(const SeenFile& seen) {
    const auto limit =
        std::chrono::duration_cast<std::chrono::nanoseconds>(seen.readAt.time_since_epoch() - changeDateLag()).count();
    if (seen.changedNs >= limit) return std::nullopt;
    return seen.changedNs;
}

// The digest `previous` holds for the file as `seen` now, if the file is
// still what the scan saw: `full` the whole content's, else the sample's.
std::optional<DigestTable::Bytes> reusableDigest(const DigestTable* previous, const std::optional<SeenFile>& seen,
                                                 const FileHasher::ExpectedFile& expected, bool full) {
    if (!previous || !seen || !isAsExpected(seen->status, expected)) return std::nullopt;
    const DigestTable::Entry* entry = previous->find({expected.key, expected.size, seen->changedNs});
    if (!entry) return std::nullopt;
    return full ? entry->full : entry->sample;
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

// Splits each group by the digest its members got, keeping the first-seen
// order of digests and the members' order; failures are listed instead.
// Gives the new groups of at least two.
template <typename Files>
std::vector<std::vector<std::size_t>> splitByDigest(const std::vector<std::vector<std::size_t>>& groups,
                                                    const std::vector<Outcome>& outcomes, const Files& files,
                                                    std::vector<std::string>& changed,
                                                    std::vector<std::string>& unreadable) {
    std::vector<std::vector<std::size_t>> result;
    std::size_t position = 0;
    for (const std::vector<std::size_t>& group : groups) {
        std::vector<std::pair<std::array<unsigned char, 32>, std::vector<std::size_t>>> parts;
        for (const std::size_t file : group) {
            const Outcome& outcome = outcomes[position++];
            if (!outcome.hasDigest()) {
                (outcome.state == Outcome::State::changed ? changed : unreadable).emplace_back(files.path(file));
                continue;
            }
            // Groups are small: most hold two or three files.
            auto part = std::find_if(parts.begin(), parts.end(),
                                     [&outcome](const auto& known) { return known.first == outcome.digest; });
            if (part == parts.end()) part = parts.insert(parts.end(), {outcome.digest, {}});
            part->second.push_back(file);
        }
        for (auto& part : parts) {
            if (part.second.size() >= 2) result.push_back(std::move(part.second));
        }
    }
    return result;
}

template <typename Files>
SearchResult searchFiles(const Files& files, std::int64_t skippedPlaceholders, std::int64_t skippedManaged,
                         const DuplicateScanOptions& options, const ProgressCallback& progress,
                         const std::stop_token& stop, DigestReuse* reuse) {
    const auto candidateCount = static_cast<std::int64_t>(files.count());
    if (progress) progress({Stage::grouping, 0, candidateCount});

    // Grouping: by size, then hard links of one file folded onto the name
    // that sorts first.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> bySize;
    for (std::size_t i = 0; i < files.count(); ++i) {
        if (files.size(i) < options.minimumSize) continue;
        if (options.skipCloudPlaceholders && files.isDataless(i)) continue;
        bySize[files.size(i)].push_back(i);
    }
    std::unordered_map<std::size_t, std::vector<std::string>> hardLinks;
    std::vector<std::vector<std::size_t>> sizeGroups;
    for (auto& [size, members] : bySize) {
        if (members.size() < 2) continue;
        files.sortByPath(members);
        std::unordered_map<InodeKey, std::size_t> keptFor;
        std::vector<std::size_t> distinct;
        for (const std::size_t file : members) {
            const auto [kept, isNew] = keptFor.try_emplace(files.key(file), file);
            if (isNew) {
                distinct.push_back(file);
            } else {
                hardLinks[kept->second].emplace_back(files.path(file));
            }
        }
        if (distinct.size() >= 2) sizeGroups.push_back(std::move(distinct));
    }
    bySize.clear();

    std::vector<std::string> changed;
    std::vector<std::string> unreadable;

    // Sampling. Files small enough to be read whole for their sample are
    // told apart by their full digest instead, kept so they are not read again.
    std::vector<std::size_t> sampled;
    for (const auto& group : sizeGroups) sampled.insert(sampled.end(), group.begin(), group.end());
    // With digests to carry over, each file's change time is read before it
    // is: a digest is taken from the last search under it, or kept under it.
    const DigestTable* previous = reuse ? reuse->previous.get() : nullptr;
    std::vector<std::optional<std::int64_t>> sampledChange(reuse ? sampled.size() : 0);
    std::atomic<std::size_t> reused{0};
    const auto reusedOutcome = [&reused](const DigestTable::Bytes& digest, Outcome::State state) {
        reused.fetch_add(1, std::memory_order_relaxed);
        Outcome outcome;
        outcome.digest = digest;
        outcome.state = state;
        return outcome;
    };
    auto samples = runBounded<Outcome>(
        sampled.size(), Stage::sampling, options.maxConcurrency, progress, stop,
        [&](std::size_t index, const std::stop_token&) {
            const std::size_t file = sampled[index];
            const std::string path = files.path(file);
            const FileHasher::ExpectedFile expected = files.expected(file);
            // The kind of digest sortingDigest gives for this size.
            const bool whole = static_cast<std::size_t>(expected.size) <= FileHasher::wholeSampleLimit;
            const Outcome::State kind = whole ? Outcome::State::full : Outcome::State::sample;
            std::optional<SeenFile> seen;
            if (reuse) seen = seeFile(path);
            if (const auto kept = reusableDigest(previous, seen, expected, whole)) {
                sampledChange[index] = seen->changedNs;
                return reusedOutcome(*kept, kind);
            }
            auto sorting = FileHasher::sortingDigest(path, expected);
            if (!sorting) return Outcome::failed(sorting.error().kind);
            if (seen && isAsExpected(seen->status, expected)) sampledChange[index] = keepableChange(*seen);
            return Outcome::of(sorting->digest, sorting->isFull ? Outcome::State::full : Outcome::State::sample);
        });
    if (!samples) return Unexpected(Cancelled{});
    std::vector<DigestTable::Entry> madeEntries;
    if (reuse) {
        for (std::size_t i = 0; i < sampled.size(); ++i) {
            const Outcome& outcome = (*samples)[i];
            if (!sampledChange[i] || !outcome.hasDigest()) continue;
            DigestTable::Entry entry{{files.key(sampled[i]), files.size(sampled[i]), *sampledChange[i]}, {}, {}};
            (outcome.state == Outcome::State::full ? entry.full : entry.sample) = outcome.digest;
            madeEntries.push_back(entry);
        }
        sampledChange = {};
    }
    std::vector<std::vector<std::size_t>> sampleGroups = splitByDigest(sizeGroups, *samples, files, changed, unreadable);
    sizeGroups = {};
    // A full digest from the sample read, by the file's place among the sampled.
    std::unordered_map<std::size_t, std::size_t> sampledAt;
    for (const auto& group : sampleGroups) {
        for (const std::size_t file : group) sampledAt.emplace(file, 0);
    }
    for (std::size_t i = 0; i < sampled.size(); ++i) {
        if (const auto found = sampledAt.find(sampled[i]); found != sampledAt.end()) found->second = i;
    }

    // Hashing: each file must still be what the scan saw.
    std::vector<std::size_t> hashed;
    for (const auto& group : sampleGroups) hashed.insert(hashed.end(), group.begin(), group.end());
    std::vector<std::optional<std::int64_t>> hashedChange(reuse ? hashed.size() : 0);
    auto digests = runBounded<Outcome>(
        hashed.size(), Stage::hashing, options.maxConcurrency, progress, stop,
        [&](std::size_t index, const std::stop_token& childStop) {
            const std::size_t file = hashed[index];
            const Outcome& sample = (*samples)[sampledAt.at(file)];
            const std::string path = files.path(file);
            const FileHasher::ExpectedFile expected = files.expected(file);
            if (sample.state == Outcome::State::full) return keptDigest(path, expected, sample);
            std::optional<SeenFile> seen;
            if (reuse) seen = seeFile(path);
            if (const auto kept = reusableDigest(previous, seen, expected, true)) {
                hashedChange[index] = seen->changedNs;
                return reusedOutcome(*kept, Outcome::State::full);
            }
            Outcome outcome = Outcome::of(FileHasher::sha256(path, expected, childStop), Outcome::State::full);
            if (outcome.hasDigest() && seen && isAsExpected(seen->status, expected)) {
                hashedChange[index] = keepableChange(*seen);
            }
            return outcome;
        });
    if (!digests) return Unexpected(Cancelled{});
    if (reuse) {
        for (std::size_t i = 0; i < hashed.size(); ++i) {
            if (!hashedChange[i] || !(*digests)[i].hasDigest()) continue;
            madeEntries.push_back({{files.key(hashed[i]), files.size(hashed[i]), *hashedChange[i]}, {}, (*digests)[i].digest});
        }
        reuse->made = std::make_shared<const DigestTable>(std::move(madeEntries), reused.load());
    }
    *samples = {};
    sampledAt.clear();

    DuplicateScanResult result;
    std::vector<std::vector<std::size_t>> fullGroups = splitByDigest(sampleGroups, *digests, files, changed, unreadable);
    // The digest of each full group: that of its first member.
    std::unordered_map<std::size_t, std::size_t> hashedAt;
    for (const auto& group : fullGroups) hashedAt.emplace(group.front(), 0);
    for (std::size_t i = 0; i < hashed.size(); ++i) {
        if (const auto found = hashedAt.find(hashed[i]); found != hashedAt.end()) found->second = i;
    }
    result.groups.reserve(fullGroups.size());
    for (const std::vector<std::size_t>& members : fullGroups) {
        DuplicateGroup group;
        group.hash = (*digests)[hashedAt.at(members.front())].hex();
        group.size = files.size(members.front());
        group.files.reserve(members.size());
        for (const std::size_t file : members) {
            group.files.push_back(files.candidate(file));
            // Told once the copy is known to be one: a copy that cannot be
            // moved frees nothing, so it is never chosen nor counted.
            struct statvfs volume{};
            group.files.back().isReadOnly =
                ::statvfs(group.files.back().path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
            if (const auto links = hardLinks.find(file); links != hardLinks.end()) {
                group.hardLinkedPaths.insert(group.hardLinkedPaths.end(), links->second.begin(), links->second.end());
            }
        }
        std::sort(group.files.begin(), group.files.end(),
                  [](const DuplicateCandidate& a, const DuplicateCandidate& b) { return a.path < b.path; });
        result.groups.push_back(std::move(group));
    }
    std::sort(result.groups.begin(), result.groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        const std::int64_t left = a.reclaimableBytes();
        const std::int64_t right = b.reclaimableBytes();
        return left != right ? left > right : a.hash < b.hash;
    });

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
// and path, and counts those left out for reasons the user is told about.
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
        std::string path = tree.path(static_cast<std::int32_t>(i));
        const bool isExcluded = std::any_of(excluded.begin(), excluded.end(), [&path](const std::string& folder) {
            return PathUtilities::isWithinStandardPath(path, folder, true);
        });
        if (isExcluded) continue;
        // What lies in a Trash is on its way out: never a copy to find or keep.
        if (TrashFolders::isInTrash(path, options.ownership.library().trashFolder())) continue;
        if (options.skipManagedFiles && options.ownership.managedOwner(path)) {
            ++skippedManaged;
            continue;
        }
        take(static_cast<std::int32_t>(i), std::move(path));
    }
}

}  // namespace

CandidateSet collectCandidates(const ScanTree& tree, const DuplicateScanOptions& options) {
    CandidateSet set;
    collect(tree, options, set.skippedPlaceholders, set.skippedManaged, [&](std::int32_t index, std::string path) {
        set.candidates.push_back(candidateFor(tree.entry(index), std::move(path)));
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
            [&entries](std::int32_t index, const std::string&) { entries.push_back(index); });
    entries.shrink_to_fit();
    return searchFiles(TreeCandidates(tree, std::move(entries)), skippedPlaceholders, skippedManaged, options,
                       progress, stop, reuse);
}

}  // namespace kestrune::DuplicateFinder
