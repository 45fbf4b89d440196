/*
 * Maps each warning to its English sentence and back, and looks up the translation for display.
 */
#include "Kestrune/cleanup/CleanupWarning.hpp"

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {
namespace {

// Indexed by the enumerator's value, so the order must follow CleanupWarning: cloudPlaceholder is
// 1 and gives the second sentence. Rewording a sentence stops text stored earlier from being
// recognised.
constexpr std::array<std::string_view, 5> sentences{
    "In a cloud-synced folder: removing it may remove it from your other devices.",
    "Stored only in the cloud: trashing it frees no local space.",
    "Has other hard links: trashing this name frees no space.",
    "Modified recently.",
    "Inside a developer project folder.",
};

}  // namespace

std::string_view rawValue(CleanupWarning warning) { return sentences[static_cast<std::size_t>(warning)]; }

std::optional<CleanupWarning> cleanupWarning(std::string_view raw) {
    for (const CleanupWarning warning : allCleanupWarnings) {
        if (rawValue(warning) == raw) return warning;
    }
    return std::nullopt;
}

std::string message(CleanupWarning warning) { return localized(rawValue(warning)); }

}  // namespace kestrune
