// The fixed names of the program's files, folders and special groups, used
// by several libraries. Every file is addressed as the data folder + name;
// names in the data folder are matched without regard to case
// (ResolveNoCase), so these are the spellings the program writes.
#pragma once

namespace core {

// Files in the data folder.
inline constexpr char kSettingsFile[] = "ew.dat";                // the settings (IniFile.h)
inline constexpr char kCertificatesFile[] = "certificates.dat";  // accepted server certificates
inline constexpr char kCatalogueFile[] = "groups.lst";           // the list of groups

// Group files: a group's recipient table is name + kTableExtension, its
// details name + kDetailsExtension; saved search results end in kSearchExtension.
inline constexpr char kTableExtension[] = ".gdb";
inline constexpr char kDetailsExtension[] = ".fkp";
inline constexpr char kSearchExtension[] = ".sdb";

// The exclusion list: its name where a group name may stand, and its table.
inline constexpr char kExclusionName[] = "Exclusion List";
inline constexpr char kExclusionTable[] = "Exclusion List.gdb";

// The group of an exclusion entry that holds for every group.
inline constexpr char kAllGroups[] = "All Groups";

// The log folder in the data folder, and the send run's logs in it.
inline constexpr char kLogFolder[] = "Logs";
inline constexpr char kSessionLog[] = "session.log";
inline constexpr char kSentLog[] = "sent.log";
inline constexpr char kRecipientErrorLog[] = "recipient errors.log";
inline constexpr char kExclusionLog[] = "exclusion.log";
inline constexpr char kFiltersLog[] = "filters.log";

}  // namespace core
