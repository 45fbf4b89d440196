#include "Kestrune/duplicates/DuplicateFinder.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "Kestrune/duplicates/FileHasher.hpp"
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
    std::vector<Outcome> outcomes(count, Outcome(Unexpected(FileHashError::cancelled())));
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
                Outcome outcome(Unexpected(FileHashError::unreadable({})));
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

FileHasher::ExpectedFile expectedOf(const DuplicateCandidate& file) {
    return {file.size, file.modified, file.key()};
}

// A full digest kept from the sample read, once the file proves to be still
// the candidate, judged as the full digest judges it before reading.
FileHasher::Digest keptDigest(const DuplicateCandidate& file, const std::string& digest) {
    const std::optional<FileStat> now = FileStat::lstat(file.path);
    if (!now) return Unexpected(FileHashError::changedDuringHashing(file.path));
    if (!now->isRegularFile()) return Unexpected(FileHashError::unreadable(file.path));
    if (now->size != file.size || now->modified != file.modified || ItemKey::of(*now) != file.key()) {
        return Unexpected(FileHashError::changedDuringHashing(file.path));
    }
    return digest;
}

// Where a failed digest is listed.
void listFailure(const FileHashError& error, const std::string& path, std::vector<std::string>& changed,
                 std::vector<std::string>& unreadable) {
    (error.kind == FileHashError::Kind::changedDuringHashing ? changed : unreadable).push_back(path);
}

// Splits each group by the digest of its members, keeping the first-seen
// order of digests and the members' order; failures are listed instead.
// Gives the new groups of at least two with their digests.
std::vector<std::pair<std::string, std::vector<std::size_t>>> splitByDigest(
    const std::vector<std::vector<std::size_t>>& groups, const std::vector<FileHasher::Digest>& outcomes,
    const std::vector<DuplicateCandidate>& candidates, std::vector<std::string>& changed,
    std::vector<std::string>& unreadable) {
    std::vector<std::pair<std::string, std::vector<std::size_t>>> result;
    std::size_t position = 0;
    for (const std::vector<std::size_t>& group : groups) {
        std::vector<std::pair<std::string, std::vector<std::size_t>>> parts;
        std::unordered_map<std::string, std::size_t> partOf;
        for (const std::size_t file : group) {
            const FileHasher::Digest& outcome = outcomes[position++];
            if (!outcome) {
                listFailure(outcome.error(), candidates[file].path, changed, unreadable);
                continue;
            }
            const auto [found, isNew] = partOf.try_emplace(*outcome, parts.size());
            if (isNew) parts.emplace_back(*outcome, std::vector<std::size_t>{});
            parts[found->second].second.push_back(file);
        }
        for (auto& part : parts) {
            if (part.second.size() >= 2) result.push_back(std::move(part));
        }
    }
    return result;
}

}  // namespace

CandidateSet collectCandidates(const ScanTree& tree, const DuplicateScanOptions& options) {
    CandidateSet set;
    if (tree.entries().empty()) return set;

    std::vector<std::string> excluded;
    excluded.reserve(options.excludedFolders.size());
    for (const std::string& folder : options.excludedFolders) excluded.push_back(PathUtilities::standardize(folder));

    std::int32_t scope = 0;
    if (options.scopePath) {
        const std::optional<std::int32_t> found = tree.index(*options.scopePath);
        if (!found) return set;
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
            ++set.skippedPlaceholders;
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
            ++set.skippedManaged;
            continue;
        }
        set.candidates.push_back(candidateFor(entry, std::move(path)));
    }
    return set;
}

SearchResult findDuplicates(const CandidateSet& set, const DuplicateScanOptions& options,
                            const ProgressCallback& progress, std::stop_token stop) {
    const std::vector<DuplicateCandidate>& candidates = set.candidates;
    const auto candidateCount = static_cast<std::int64_t>(candidates.size());
    if (progress) progress({Stage::grouping, 0, candidateCount});

    // Grouping: by size, then hard links of one file folded onto the name
    // that sorts first.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> bySize;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const DuplicateCandidate& candidate = candidates[i];
        if (candidate.size < options.minimumSize) continue;
        if (options.skipCloudPlaceholders && candidate.isDataless) continue;
        bySize[candidate.size].push_back(i);
    }
    const auto byPath = [&candidates](std::size_t a, std::size_t b) { return candidates[a].path < candidates[b].path; };
    std::unordered_map<std::size_t, std::vector<std::string>> hardLinks;
    std::vector<std::vector<std::size_t>> sizeGroups;
    for (auto& [size, members] : bySize) {
        if (members.size() < 2) continue;
        std::sort(members.begin(), members.end(), byPath);
        std::unordered_map<InodeKey, std::size_t> keptFor;
        std::vector<std::size_t> distinct;
        for (const std::size_t file : members) {
            const auto [kept, isNew] = keptFor.try_emplace(candidates[file].key(), file);
            if (isNew) {
                distinct.push_back(file);
            } else {
                hardLinks[kept->second].push_back(candidates[file].path);
            }
        }
        if (distinct.size() >= 2) sizeGroups.push_back(std::move(distinct));
    }

    std::vector<std::string> changed;
    std::vector<std::string> unreadable;

    // Sampling. Files small enough to be read whole for their sample are
    // told apart by their full digest instead, kept so they are not read again.
    std::vector<std::size_t> sampled;
    for (const auto& group : sizeGroups) sampled.insert(sampled.end(), group.begin(), group.end());
    using Sorting = Expected<FileHasher::SortingDigest, FileHashError>;
    auto samples = runBounded<Sorting>(sampled.size(), Stage::sampling, options.maxConcurrency, progress, stop,
                                       [&](std::size_t index, const std::stop_token&) {
                                           const DuplicateCandidate& file = candidates[sampled[index]];
                                           return FileHasher::sortingDigest(file.path, expectedOf(file));
                                       });
    if (!samples) return Unexpected(Cancelled{});
    std::vector<FileHasher::Digest> sampleOutcomes;
    sampleOutcomes.reserve(samples->size());
    std::unordered_map<std::size_t, std::string> keptFull;
    for (std::size_t i = 0; i < samples->size(); ++i) {
        Sorting& outcome = (*samples)[i];
        if (!outcome) {
            sampleOutcomes.emplace_back(Unexpected(std::move(outcome).error()));
            continue;
        }
        if (outcome->isFull) keptFull.emplace(sampled[i], outcome->digest);
        sampleOutcomes.emplace_back(std::move(outcome->digest));
    }
    std::vector<std::vector<std::size_t>> sampleGroups;
    for (auto& part : splitByDigest(sizeGroups, sampleOutcomes, candidates, changed, unreadable)) {
        sampleGroups.push_back(std::move(part.second));
    }

    // Hashing: each file must still be what the scan saw.
    std::vector<std::size_t> hashed;
    for (const auto& group : sampleGroups) hashed.insert(hashed.end(), group.begin(), group.end());
    auto digests = runBounded<FileHasher::Digest>(
        hashed.size(), Stage::hashing, options.maxConcurrency, progress, stop,
        [&](std::size_t index, const std::stop_token& childStop) -> FileHasher::Digest {
            const DuplicateCandidate& file = candidates[hashed[index]];
            const auto kept = keptFull.find(hashed[index]);
            if (kept == keptFull.end()) return FileHasher::sha256(file.path, expectedOf(file), childStop);
            return keptDigest(file, kept->second);
        });
    if (!digests) return Unexpected(Cancelled{});

    DuplicateScanResult result;
    for (auto& [hash, members] : splitByDigest(sampleGroups, *digests, candidates, changed, unreadable)) {
        DuplicateGroup group;
        group.hash = hash;
        group.size = candidates[members.front()].size;
        for (const std::size_t file : members) {
            group.files.push_back(candidates[file]);
            // Told once the copy is known to be one: a copy that cannot be
            // moved frees nothing, so it is never chosen nor counted.
            struct statvfs volume{};
            group.files.back().isReadOnly =
                ::statvfs(candidates[file].path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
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
    result.skippedCloudPlaceholders = set.skippedPlaceholders;
    result.skippedManagedFiles = set.skippedManaged;
    result.date = DuplicateScanResult::Clock::now();
    return result;
}

}  // namespace kestrune::DuplicateFinder
