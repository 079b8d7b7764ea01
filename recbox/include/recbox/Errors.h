// The one error type of the record engine.
#pragma once

#include <stdexcept>
#include <string>

#include "recbox/Export.h"

namespace recbox {

// A failure of a RecBox member: the error number, the source (always
// "RecBox") and a description. what() gives the description.
class RECBOX_API RecBoxError : public std::runtime_error {
  public:
    RecBoxError(int number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}
    int Number() const { return number_; }
    const std::string& Source() const { return source_; }
    const std::string& Description() const { return description_; }

  private:
    int number_;
    std::string source_ = "RecBox";
    std::string description_;
};

// Error numbers raised by the engine.
namespace err {
inline constexpr int kOverflow = 6;             // value out of the field's range
inline constexpr int kOutOfMemory = 7;          // table would pass 2 GiB
inline constexpr int kDivisionByZero = 11;      // compact or sort of an empty table
inline constexpr int kBadComparison = 12;       // unknown comparison keyword
inline constexpr int kMovePastEof = 22;         // MoveNext on the last record
inline constexpr int kInvalidFieldType = 24;    // AddField with a type outside 0..9
inline constexpr int kSubscriptOutOfRange = 9;  // field position out of range
inline constexpr int kBadFileNumber = 52;       // member needs an open table
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kInputPastEnd = 62;  // MovePrevious on record 0
inline constexpr int kTypeMismatch = 13;  // value conversion failed
inline constexpr int kFileNotFound = 53;
inline constexpr int kPathNotFound = 76;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskFull = 61;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPathFileAccess = 75;  // any other file-system failure
inline constexpr int kInvalidFieldName = 93;
inline constexpr int kInvalidFileFormat = 321;
inline constexpr int kDuplicateKey = 457;
inline constexpr int kNoCreateInProgress = 60001;
}  // namespace err

}  // namespace recbox
