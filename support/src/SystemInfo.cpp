/*
 * Builds a plain-text system report with CR LF line ends. The report holds the kernel version, the
 * program folder, the disk space of the volume that holds the folder, and memory figures read from
 * a meminfo-style file. Three private helpers each render one section from a SystemFigures.
 * SystemInformationText joins all three from figures it is given. BuildSystemInformation gathers
 * the figures itself and appends each section only after its data was read. On the first failure
 * it stores the description and number and appends an error line after the text built so far.
 */
#include "support/SystemInfo.h"

#include "core/ErrorLine.h"

#include <QFile>
#include <QHash>
#include <QStorageInfo>
#include <QSysInfo>

namespace support {

namespace {

// Every section ends its lines with CR LF; a blank line between groups is two of these in a row.
const QString kEol = QStringLiteral("\r\n");

// The number is printed ungrouped, unlike the disk figures; ("Free Page File: ", 7) gives "Free
// Page File: 7 KB\r\n".
QString MemoryLine(const char* label, qint64 kb) {
    return QLatin1String(label) + QString::number(kb) + QStringLiteral(" KB") + kEol;
}

// Ends in a blank line so the disk section starts a new group; BuildSystemInformation writes this
// part before anything can fail.
QString HeadLines(const SystemFigures& f) {
    return QStringLiteral("Linux: ") + f.osVersion + kEol + kEol +
           QStringLiteral("Install Path: ") + f.installPath + kEol + kEol;
}

// Byte counts go through FormatThousands, so 987654321 shows as "987,654,321"; the volume is the
// mount root path.
QString DiskLines(const SystemFigures& f) {
    return QStringLiteral("Free Space on ") + f.volume + QStringLiteral(": ") +
           FormatThousands(f.freeBytes) + kEol + QStringLiteral("Total Space on ") + f.volume +
           QStringLiteral(": ") + FormatThousands(f.totalBytes) + kEol + kEol;
}

// Three pairs, each followed by a blank line, then the load with no blank line after, so the whole
// text ends in "%\r\n".
QString MemoryLines(const SystemFigures& f) {
    return MemoryLine("Free Physical Memory: ", f.freePhysicalKb) +
           MemoryLine("Total Physical Memory: ", f.totalPhysicalKb) + kEol +
           MemoryLine("Free Virtual Memory: ", f.freeVirtualKb) +
           MemoryLine("Total Virtual Memory: ", f.totalVirtualKb) + kEol +
           MemoryLine("Free Page File: ", f.freePageFileKb) +
           MemoryLine("Total Page File: ", f.totalPageFileKb) + kEol +
           QStringLiteral("Memory Load: ") + QString::number(f.memoryLoadPercent) +
           QStringLiteral("%") + kEol;
}

// "6.1.0-18-amd64" -> "6.1".
QString MajorMinor(const QString& version) {
    // "6.1.0-18-amd64" splits into "6", "1" and "0-18-amd64"; only the first two parts are used.
    const QStringList parts = version.split(u'.');
    // With no dot the string comes back unchanged, so "6" stays "6".
    if (parts.size() < 2) return version;
    QString minor;
    // Keeps the leading digits of the second part: "5.15-rc2" gives "15". "6.rc" keeps nothing, so
    // the "0" below gives "6.0".
    for (QChar c : parts[1]) {
        if (!c.isDigit()) break;
        minor += c;
    }
    return parts[0] + u'.' + (minor.isEmpty() ? QStringLiteral("0") : minor);
}

// Reads the "Name:   value kB" lines of the kernel's memory report.
bool ReadMeminfo(const QString& path, SystemFigures& f, QString& error, int& number) {
    // On an open failure the description carries Qt's error string, and the number is the QFile
    // error code; the failure test expects it to be nonzero.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read the memory figures (") + file.errorString() +
                QLatin1Char(')');
        number = static_cast<int>(file.error());
        return false;
    }
    // Maps each name to the first number after its colon; the "kB" unit is dropped.
    QHash<QByteArray, qint64> kb;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Skips lines with no colon or with an empty name before it.
        if (colon <= 0) continue;
        // simplified() collapses the run of spaces, so "MemTotal:        8000000 kB" yields the
        // fields "8000000" and "kB".
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = fields.value(0).toLongLong(&ok);
        // Lines whose first field is not an integer are dropped; a repeated name keeps its last
        // value, because insert overwrites.
        if (ok) kb.insert(line.left(colon), value);
    }
    // A missing or non-positive total is refused with number 5, before the total becomes the
    // divisor below.
    if (!kb.contains("MemTotal") || kb.value("MemTotal") <= 0) {
        error = QStringLiteral("The memory figures hold no total");
        number = 5;
        return false;
    }
    f.totalPhysicalKb = kb.value("MemTotal");
    // MemAvailable is preferred and MemFree is the fallback; any key not present reads as 0
    // through value().
    f.freePhysicalKb = kb.contains("MemAvailable") ? kb.value("MemAvailable") : kb.value("MemFree");
    f.totalVirtualKb = kb.value("CommitLimit");
    // Floored at zero: a limit of 5000000 with 6000000 committed gives 0, as the server-file test
    // checks.
    f.freeVirtualKb = qMax<qint64>(0, f.totalVirtualKb - kb.value("Committed_AS"));
    f.totalPageFileKb = kb.value("SwapTotal");
    f.freePageFileKb = kb.value("SwapFree");
    // Rounds the percentage half up by adding half the total before the integer division: 6000000
    // used of 8000000 gives (600000000 + 4000000) / 8000000 = 75.
    const qint64 used = f.totalPhysicalKb - f.freePhysicalKb;
    f.memoryLoadPercent =
        static_cast<int>((used * 100 + f.totalPhysicalKb / 2) / f.totalPhysicalKb);
    return true;
}

}  // namespace

// Groups the absolute value's digits and puts the sign back afterwards: -4500 becomes "4,500" and
// then "-4,500".
QString FormatThousands(qint64 n) {
    const bool negative = n < 0;
    QString digits = QString::number(negative ? -n : n);
    // Starts three digits from the right and steps left. "12345678" gets commas at 5 and 2, giving
    // "12,345,678". The test i > 0 keeps "999" (i = 0) free of a leading comma.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u',');
    return negative ? u'-' + digits : digits;
}

// Reads nothing: the figures, memoryLoadPercent included, are printed exactly as given.
QString SystemInformationText(const SystemFigures& f) {
    return HeadLines(f) + DiskLines(f) + MemoryLines(f);
}

SystemInfoResult BuildSystemInformation(const QString& programFolder, const QString& meminfoPath) {
    SystemFigures f;
    // Only major.minor of the running kernel is shown.
    f.osVersion = MajorMinor(QSysInfo::kernelVersion());
    f.installPath = programFolder;
    SystemInfoResult r;
    // The head goes in first, so even a failure at the disk step leaves the kernel and install
    // lines.
    r.text = HeadLines(f);
    // Records the description and number, appends the error line after the text so far, and
    // returns a copy of r to return from the function at once.
    auto fail = [&r](const QString& description, int number) {
        r.errorDescription = description;
        r.errorNumber = number;
        r.text += core::ErrorLine(QStringLiteral("Error loading System Information.") + kEol,
                                  description, number);
        return r;
    };

    // Looks up the volume that holds the program folder; an invalid or not-ready volume ends with
    // number 2 and no disk or memory lines.
    const QStorageInfo storage(programFolder);
    if (!storage.isValid() || !storage.isReady())
        return fail(QStringLiteral("The file system of ") + programFolder +
                        QStringLiteral(" cannot be read"),
                    2);
    // The mount point, for example "/" or "/home", is what the disk lines name.
    f.volume = storage.rootPath();
    // The bytes available to this process, which can be fewer than the volume's total free bytes.
    f.freeBytes = storage.bytesAvailable();
    f.totalBytes = storage.bytesTotal();
    r.text += DiskLines(f);

    QString error;
    int number = 0;
    // The memory lines go in only after a successful read; on failure the error line follows the
    // disk lines directly.
    if (!ReadMeminfo(meminfoPath, f, error, number)) return fail(error, number);
    r.text += MemoryLines(f);
    return r;
}

}  // namespace support
