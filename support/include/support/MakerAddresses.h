// The maker's two addresses. They are settings of the [Support] section of the
// settings file, so a distributor can point them at its own desk.
#pragma once

#include <QString>

namespace support {

inline constexpr char kDefaultSupportAddress[] = "support@flockpost.example.com";
inline constexpr char kDefaultSubscriptionsAddress[] = "newsletter@flockpost.example.com";

struct MakerAddresses {
    QString support;        // [Support] "Support Address"
    QString subscriptions;  // [Support] "Subscriptions Address"
};

// Reads both values; a missing or empty value gives its default.
MakerAddresses ReadMakerAddresses(const QString& iniFile);

}  // namespace support
