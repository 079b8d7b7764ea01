// The system information text a support request carries and the About box
// shows: operating system, data folder, disk space of the data folder's file
// system and the memory figures.
#pragma once

#include <QString>

namespace support {

// The figures of the text. Memory figures are in KiB (1,024 bytes).
struct SystemFigures {
    QString osVersion;    // kernel "major.minor"
    QString installPath;  // the data folder
    QString volume;       // mount point of the file system holding the data folder
    qint64 freeBytes = 0, totalBytes = 0;
    qint64 freePhysicalKb = 0, totalPhysicalKb = 0;
    // The commit limit of the kernel and what of it is not yet committed.
    qint64 freeVirtualKb = 0, totalVirtualKb = 0;
    // Swap space.
    qint64 freePageFileKb = 0, totalPageFileKb = 0;
    int memoryLoadPercent = 0;  // share of physical memory in use
};

// The text of the figures, lines ended by CR LF:
//   "Linux: 6.1", "", "Install Path: /home/ann/.local/share/flockpost/", "",
//   "Free Space on /home: 1,234,567", "Total Space on /home: ...", "",
//   "Free Physical Memory: n KB", "Total Physical Memory: n KB", "",
//   "Free Virtual Memory: n KB", "Total Virtual Memory: n KB", "",
//   "Free Page File: n KB", "Total Page File: n KB", "", "Memory Load: n%"
// (the last line has its CR LF too).
QString SystemInformationText(const SystemFigures& f);

// Whole bytes with "," between thousands ("0", "999", "1,000", "12,345,678").
QString FormatThousands(qint64 n);

// What building the text from the running system gave. On a failure `text`
// holds the lines built before it, followed by "Error loading System
// Information.", CR LF, the description, " - " and the number.
struct SystemInfoResult {
    QString text;
    QString errorDescription;
    int errorNumber = 0;
    bool Ok() const { return errorDescription.isEmpty(); }
};

// Reads the figures of the running system: the kernel version, the file
// system that holds `programFolder` (QStorageInfo) and the memory figures of
// `meminfoPath` (the kernel's "/proc/meminfo" format).
SystemInfoResult BuildSystemInformation(
    const QString& programFolder, const QString& meminfoPath = QStringLiteral("/proc/meminfo"));

}  // namespace support
