// Raising RecBoxError with the engine's standard descriptions.
#pragma once

#include <string>
#include <string_view>

namespace recbox::detail {

// The standard description of an error number ("" when there is none).
std::string StandardDescription(int number);

// Throws RecBoxError(number) with its standard description, followed by
// ": " and detail when detail is not empty.
[[noreturn]] void Fail(int number, std::string_view detail = {});

// Error 457 for a field name already in a field list.
[[noreturn]] void FailDuplicateField(std::string_view name);

// Throws the RecBoxError that matches a failed system call's errno:
// 53 file not found, 76 path not found, 70 permission denied, 61 disk full,
// 57 I/O error, 58 file exists, 67 too many files, else 75. The description
// names the file.
[[noreturn]] void FailErrno(int errnum, const std::string& path);

}  // namespace recbox::detail
