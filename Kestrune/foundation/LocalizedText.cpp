/*
 * Looks up texts in a shared table and fills in their placeholders. The mutex guards the pointer
 * to the table; the table itself does not change once it is installed.
 */
#include "Kestrune/foundation/LocalizedText.hpp"

#include <memory>
#include <mutex>

namespace kestrune {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

std::mutex tableMutex;
std::shared_ptr<const Table> currentTable = std::make_shared<const Table>();

}  // namespace

std::string localized(std::string_view english) {
    std::shared_ptr<const Table> table;
    {
        std::lock_guard lock(tableMutex);
        // The copied pointer keeps this table alive during the lookup even if another thread
        // installs a new one.
        table = currentTable;
    }
    if (auto found = table->find(english); found != table->end()) return found->second;
    return std::string(english);
}

void setLocalizationTable(std::map<std::string, std::string, std::less<>> table) {
    auto replacement = std::make_shared<const Table>(std::move(table));
    std::lock_guard lock(tableMutex);
    currentTable = std::move(replacement);
}

std::string localizedFormat(std::string_view englishTemplate,
                            std::initializer_list<std::string_view> arguments) {
    const std::string pattern = localized(englishTemplate);
    std::string result;
    result.reserve(pattern.size() + 32);
    auto next = arguments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Arguments go straight to the result and are not scanned again, so a "%@" inside one
        // stays as text. Placeholders left when the arguments run out are copied unchanged.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '@' &&
            next != arguments.end()) {
            result.append(*next++);
            ++i;
        } else {
            result.push_back(pattern[i]);
        }
    }
    return result;
}

}  // namespace kestrune
