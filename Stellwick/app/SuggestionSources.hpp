#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Kestrune/cleanup/CleanupCategory.hpp"

namespace stellwick {

// What the Dashboard reads of the Duplicate Finder's model. Its section model
// implements this beside SectionModel; until it does, the card shows the
// state before any search.
class DuplicateSummarySource {
public:
    struct Summary {
        std::int64_t groups = 0;
        std::int64_t extraCopies = 0;
        std::int64_t reclaimableBytes = 0;  // logical bytes
    };
    virtual ~DuplicateSummarySource() = default;
    [[nodiscard]] virtual std::optional<Summary> duplicateSummary() const = 0;
    [[nodiscard]] virtual bool isSearching() const = 0;
    // A search over the current scan with the model's options.
    virtual void startSearch() = 0;
    // Calls `changed` on the GUI thread whenever the two readings change, while `context` lives.
    virtual void observeSummary(QObject* context, std::function<void()> changed) = 0;
};

// What the Dashboard reads of Smart Cleanup's model, on the same terms.
class CleanupSuggestionSource {
public:
    struct Suggestion {
        kestrune::CleanupCategory category{};
        std::int64_t itemCount = 0;
        std::int64_t recoverableBytes = 0;
    };
    virtual ~CleanupSuggestionSource() = default;
    [[nodiscard]] virtual bool isAnalyzing() const = 0;
    // Whether the suggestions describe the current scan: false before its
    // first analysis, which is not the same as nothing found.
    [[nodiscard]] virtual bool isAnalysisCurrent() const = 0;
    // Starts an analysis of the current scan unless one is current or running.
    virtual void analyzeIfNeeded() = 0;
    // Categories with items, fast-growing folders left out, most recoverable first.
    [[nodiscard]] virtual std::vector<Suggestion> suggestions() const = 0;
    virtual void selectCategory(kestrune::CleanupCategory category) = 0;
    virtual void observeSuggestions(QObject* context, std::function<void()> changed) = 0;
};

}  // namespace stellwick
