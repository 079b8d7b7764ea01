/*
 * Implements the shared helpers: file checks and whole-file reads through QFile and QFileInfo, and
 * CR LF text lines. It also has a child-process wait loop that calls caller hooks, plus small
 * string and duration routines. No helper keeps state between calls.
 */
#include "core/Helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace core {

bool FilePresent(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString UndecodableNameText(const QString& path) {
    // A path without U+FFFD, or one that does exist, needs no explanation, so the text is empty.
    if (!path.contains(QChar::ReplacementCharacter) || QFileInfo::exists(path)) return {};
    return QStringLiteral("The name of ") + path +
           QStringLiteral(
               " is not valid UTF-8 text, so the file cannot be opened by that "
               "name. Please rename the file and choose it again.");
}

QByteArray ReadWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const qint64 size = f.size();
    QByteArray data = f.read(size);
    // A short read, such as a file that shrank, counts as failure rather than giving partial
    // bytes.
    if (data.size() != size) return {};
    return data;
}

QString ReadWholeText(const QString& path) {
    return QString::fromUtf8(ReadWholeFile(path));
}

bool WriteTextLine(QIODevice& file, const QString& text) {
    QByteArray line = text.toUtf8();
    line += "\r\n";
    return file.write(line) == line.size();
}

bool RunAndWait(const QString& program, const QStringList& arguments,
                const RunAndWaitHooks& hooks) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(program, arguments);
    if (!process.waitForStarted()) return false;
    if (hooks.started) hooks.started();
    // A zero or negative interval falls back to 500 ms.
    const int poll = hooks.pollMilliseconds > 0 ? hooks.pollMilliseconds : 500;
    while (!process.waitForFinished(poll)) {
        // waitForFinished also returns false once the process is gone, so the state check ends the
        // loop instead of polling forever.
        if (process.state() == QProcess::NotRunning) break;
        if (hooks.pump) hooks.pump();
    }
    if (hooks.finished) hooks.finished();
    return true;
}

QString FileNamePart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString CleanFilename(const QString& path) {
    if (path.size() < 4) return {};
    // The last four characters are cut before the folder is, so "/a/b/Friends.gdb" becomes
    // "/a/b/Friends" and then "Friends".
    return FileNamePart(path.left(path.size() - 4));
}

void ReplaceFirst(QString& text, const QString& search, const QString& replacement) {
    if (text.isEmpty() || search.isEmpty() || text.size() < search.size()) return;
    const qsizetype at = text.indexOf(search, 0, Qt::CaseSensitive);
    if (at >= 0) text.replace(at, search.size(), replacement);
}

QString FormatDuration(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    // For 3725: h = 1, m = 62 % 60 = 2, s = 5. Hours never wrap, so 360000 gives "100:00:00".
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

}  // namespace core
