#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The one failure type of the file operation service. Every refusal and every
// failure of a change reaches callers as one of these cases; platform failures
// are mapped into them before they leave the service. Each case gives one
// localized sentence naming the item by its last path component. A plain value.
class FileOperationError final {
public:
    enum class Case {
        sourceMissing,
        destinationExists,
        destinationInvalid,
        protectedPath,
        permissionDenied,
        changedSinceScan,
        sameLocation,
        destinationInsideSource,
        invalidName,
        notReversible,
        underlying,
        changedDuringOperation,
        unsupportedVolume,
        trashUnavailable,
        cancelled,
    };

    // Equal to cancelled(), the one case without a payload; it exists so the
    // error can sit in containers and results that need a default.
    FileOperationError() = default;

    [[nodiscard]] static FileOperationError sourceMissing(std::string path);
    [[nodiscard]] static FileOperationError destinationExists(std::string path);
    [[nodiscard]] static FileOperationError destinationInvalid(std::string path, std::string reason);
    [[nodiscard]] static FileOperationError protectedPath(std::string path, std::string reason);
    [[nodiscard]] static FileOperationError permissionDenied(std::string path);
    [[nodiscard]] static FileOperationError changedSinceScan(std::string path);
    [[nodiscard]] static FileOperationError sameLocation(std::string path);
    [[nodiscard]] static FileOperationError destinationInsideSource(std::string path);
    [[nodiscard]] static FileOperationError invalidName(std::string name);
    [[nodiscard]] static FileOperationError notReversible(std::string reason);
    [[nodiscard]] static FileOperationError underlying(std::string path, std::string message);
    // `underlying` for a Trash that reports an item other than the one checked.
    [[nodiscard]] static FileOperationError trashedItemNotTheCheckedOne(std::string path);
    [[nodiscard]] static FileOperationError changedDuringOperation(std::string path);
    [[nodiscard]] static FileOperationError unsupportedVolume(std::string path);
    [[nodiscard]] static FileOperationError trashUnavailable(std::string path,
                                                             std::optional<std::string> provider);
    [[nodiscard]] static FileOperationError cancelled();

    [[nodiscard]] Case kind() const { return m_case; }
    // The item's path; the rejected name itself for invalidName; empty for
    // notReversible and cancelled, which carry no path.
    [[nodiscard]] const std::string& path() const { return m_path; }
    // destinationInvalid, protectedPath and notReversible; empty otherwise.
    [[nodiscard]] const std::string& reason() const { return m_reason; }
    // underlying only; empty otherwise.
    [[nodiscard]] const std::string& message() const { return m_message; }
    // trashUnavailable only: the cloud drive the item lies in, if any.
    [[nodiscard]] const std::optional<std::string>& provider() const { return m_provider; }

    [[nodiscard]] bool isTrashUnavailable() const { return m_case == Case::trashUnavailable; }
    // The localized user message, e.g. "“report.pdf” no longer exists."
    [[nodiscard]] std::string errorDescription() const;

    friend bool operator==(const FileOperationError&, const FileOperationError&) = default;

private:
    explicit FileOperationError(Case kind) : m_case(kind) {}

    Case m_case = Case::cancelled;
    std::string m_path;
    std::string m_reason;
    std::string m_message;
    std::optional<std::string> m_provider;
};

// The case's declared name, e.g. "sourceMissing": what log lines carry.
[[nodiscard]] std::string_view caseName(FileOperationError::Case kind);

void PrintTo(const FileOperationError& error, std::ostream* out);

}  // namespace kestrune
