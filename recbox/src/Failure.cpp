#include "Failure.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "recbox/Errors.h"

namespace recbox::detail {

std::string StandardDescription(int number) {
    switch (number) {
        case 6:
            return "Overflow";
        case err::kOutOfMemory:
            return "Out of memory";
        case err::kSubscriptOutOfRange:
            return "Subscript out of range";
        case err::kDivisionByZero:
            return "Division by zero";
        case err::kBadComparison:
            return "Invalid comparison in search";
        case err::kTypeMismatch:
            return "Type mismatch";
        case err::kMovePastEof:
            return "Attempted to move past eof.";
        case err::kInvalidFieldType:
            return "Invalid field type in addfield.";
        case err::kBadFileNumber:
            return "Bad file name or number";
        case err::kFileNotFound:
            return "File not found";
        case err::kFileAlreadyOpen:
            return "File already open";
        case err::kDeviceIoError:
            return "Device I/O error";
        case err::kFileAlreadyExists:
            return "File already exists";
        case err::kDiskFull:
            return "Disk full";
        case err::kInputPastEnd:
            return "Input past end of file";
        case 67:
            return "Too many files";
        case err::kPermissionDenied:
            return "Permission denied";
        case 75:
            return "Path/File access error";
        case err::kPathNotFound:
            return "Path not found";
        case err::kInvalidFieldName:
            return "FieldName is invalid.";
        case err::kInvalidFileFormat:
            return "Invalid file format";
        case err::kNoCreateInProgress:
            return "Attempted add field with no createdb process started.";
        default:
            return "";
    }
}

void Fail(int number, std::string_view detail) {
    std::string text = StandardDescription(number);
    if (!detail.empty()) {
        if (!text.empty()) text += text.back() == '.' ? " " : ": ";
        text += detail;
    }
    throw RecBoxError(number, std::move(text));
}

void FailDuplicateField(std::string_view name) {
    throw RecBoxError(err::kDuplicateKey,
                      "Field name: " + std::string(name) + ", already exists in this collection.");
}

namespace {
bool ParentFolderExists(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

void FailErrno(int errnum, const std::string& path) {
    switch (errnum) {
        case ENOENT:
            Fail(ParentFolderExists(path) ? err::kFileNotFound : err::kPathNotFound, path);
        case ENOTDIR:
            Fail(err::kPathNotFound, path);
        case EACCES:
        case EPERM:
        case EROFS:
            Fail(err::kPermissionDenied, path);
        case ENOSPC:
        case EDQUOT:
            Fail(err::kDiskFull, path);
        case EIO:
            Fail(err::kDeviceIoError, path);
        case EEXIST:
            Fail(err::kFileAlreadyExists, path);
        case EMFILE:
        case ENFILE:
            Fail(67, path);
        case EFBIG:
            Fail(err::kOutOfMemory, path + " (file too large)");
        default:
            Fail(75, path + " (" + std::strerror(errnum) + ")");
    }
}

}  // namespace recbox::detail
