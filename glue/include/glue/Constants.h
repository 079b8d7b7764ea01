// The numbers every program of the glue agrees on: message numbers, handle bounds,
// error numbers and their messages.
#pragma once

#include <QString>

#include <cstdint>

namespace glue {

// How much a FlockShare tells the others about its comings and goings.
enum flSHVerbose : std::int32_t { flSHVFull = 0, flSHVMedium = 1, flSHVMinimum = 2 };

// Message numbers the broker sends itself; programs send flSHFMUser + n (n >= 1).
enum flSHFireMessages : std::int32_t {
    flSHFMServerStarted = 1,
    flSHFMClientStarted = 2,
    flSHFMServerAcknowledge = 3,
    flSHFMClientAcknowledge = 4,
    flSHFMClientUnloading = 398,
    flSHFMServerUnloading = 399,
    flSHFMUser = 400,
};

// The handle meaning "no server" / "no client"; both are also the counters' start values.
enum flSHHandle : std::int32_t {
    flSHHNoServerHandle = -2147480001,
    flSHHNoClientHandle = -2147380001,
};

// The broker's own errors: the object-error base -2147221504 plus 40001 to 40010.
enum flSHError : std::int32_t {
    flSHErrNoServerOrClientActive = -2147181503,
    flSHErrServerNotAvailable = -2147181502,
    flSHErrInvalidServerName = -2147181501,
    flSHErrInvalidClientName = -2147181500,
    flSHErrNotValidHandle = -2147181499,
    flSHErrItemNotFound = -2147181498,
    flSHErrInvalidItemName = -2147181497,
    flSHErrItemIsReadOnly = -2147181496,
    flSHErrIndexOutofRange = -2147181495,
    flSHErrNotValidMessage = -2147181494,
};

// Platform errors the broker reports with their own texts.
inline constexpr std::int32_t kErrTypeMismatch = 13;
inline constexpr std::int32_t kErrPermissionDenied = 70;
inline constexpr std::int32_t kErrInvalidPropertyValue = 380;
// An event handler that did not return in time (the platform's time-out error).
inline constexpr std::int32_t kErrTimeout = -2147023436;

// The source every failing member names.
inline constexpr const char* kErrorSource = "fkSHare";
// What Version returns.
inline constexpr const char* kVersion = "1.00.0007";

// A handle greater than flSHHNoClientHandle is a client's; any other is a server's.
constexpr bool IsClientHandle(std::int32_t handle) {
    return handle > flSHHNoClientHandle;
}

// The message of one of the broker's own errors; "%msg%" stays in it.
QString ErrorTemplate(std::int32_t number);

// The text of a platform error the broker raises.
QString PlatformErrorText(std::int32_t number);

}  // namespace glue
