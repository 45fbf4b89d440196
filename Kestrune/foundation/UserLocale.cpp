/*
 * Chooses the ICU locale for sorting names and writing dates: a set override wins, otherwise the
 * environment's POSIX name is converted by fromPosixName(). The override text is read and written
 * under one mutex, and a counter tells callers when to drop what they built from an earlier
 * answer.
 */
#include "Kestrune/foundation/UserLocale.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace kestrune::UserLocale {
namespace {

std::mutex overrideMutex;
std::string overrideIdentifier;  // guarded by overrideMutex
std::atomic<std::uint64_t> changes{0};

std::string_view environmentValue(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string fromPosixName(std::string_view posixName) {
    std::string_view modifier;
    if (const std::size_t at = posixName.find('@'); at != std::string_view::npos) {
        modifier = posixName.substr(at + 1);
        posixName = posixName.substr(0, at);
    }
    if (const std::size_t dot = posixName.find('.'); dot != std::string_view::npos) {
        posixName = posixName.substr(0, dot);
    }
    if (posixName.empty() || posixName == "C" || posixName == "POSIX") return {};
    std::string result(posixName);
    // "@latin" is the one modifier that changes more than a currency: the script.
    if (modifier == "latin") {
        const std::size_t underscore = result.find('_');
        // "sr_RS.UTF-8@latin" has been cut to "sr_RS" by now, and the script goes in at the
        // underscore, giving "sr_Latn_RS"; a bare "sr" gives "sr_Latn".
        result.insert(underscore == std::string::npos ? result.size() : underscore, "_Latn");
    }
    return result;
}

std::string identifier(Category category) {
    {
        std::lock_guard lock(overrideMutex);
        if (!overrideIdentifier.empty()) return overrideIdentifier;
    }
    std::string_view chosen = environmentValue("LC_ALL");
    if (chosen.empty()) chosen = environmentValue(category == Category::collation ? "LC_COLLATE" : "LC_TIME");
    if (chosen.empty()) chosen = environmentValue("LANG");
    // LC_ALL set to "C" is not empty, so LANG is not asked, and the conversion gives the empty
    // name.
    std::string result = fromPosixName(chosen);
    if (result.empty() && category == Category::time) result = "en_US_POSIX";
    return result;
}

void setOverride(std::string_view icuIdentifier) {
    std::lock_guard lock(overrideMutex);
    overrideIdentifier = icuIdentifier;
    // Raised after the text is stored, so a thread that sees the new number gets this override or
    // a later one from identifier().
    changes.fetch_add(1, std::memory_order_release);
}

std::uint64_t generation() { return changes.load(std::memory_order_acquire); }

}  // namespace kestrune::UserLocale
