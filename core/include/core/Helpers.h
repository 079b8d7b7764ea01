// Small file, text and process helpers shared by the whole program.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

namespace core {

// True when the file exists and its length can be read (a folder is not a file).
bool FilePresent(const QString& path);

// Why a path that names no file can't be opened when the reason is its name:
// a file name that is not valid UTF-8 reaches the program with U+FFFD in
// place of its bad bytes, and that spelling names no file. Empty when the
// path names a file or its name was read whole. Shown instead of a "does not
// exist" for a file that is there.
QString UndecodableNameText(const QString& path);

// The whole file as bytes; empty on any failure.
QByteArray ReadWholeFile(const QString& path);

// ReadWholeFile decoded as UTF-8 (the system code page).
QString ReadWholeText(const QString& path);

// Writes text (UTF-8) followed by CR LF to an open device. False when the write failed.
bool WriteTextLine(QIODevice& file, const QString& text);

// What RunAndWait does around the wait; every member may be empty.
struct RunAndWaitHooks {
    std::function<void()> started;   // after the start: minimise and disable the window
    std::function<void()> pump;      // between polls: let pending user-interface events run
    std::function<void()> finished;  // after the end: enable and restore the window
    int pollMilliseconds = 500;
};

// Starts `program` with `arguments` (never through a shell). False when it cannot be
// started, and then nothing else happens. Otherwise waits for its end, polling every
// hooks.pollMilliseconds and calling hooks.pump between polls, and returns true.
bool RunAndWait(const QString& program, const QStringList& arguments,
                const RunAndWaitHooks& hooks = {});

// The characters after the last "/" of the path; the whole string when it holds none.
QString FileNamePart(const QString& path);

// The file name without folder and without its last four characters (".gdb"):
// "/a/b/Friends.gdb" gives "Friends". A path of fewer than four characters gives "".
QString CleanFilename(const QString& path);

// Replaces the first exact occurrence of `search` in `text` by `replacement`, when neither
// text nor search is empty and text is at least as long as search.
void ReplaceFirst(QString& text, const QString& search, const QString& replacement);

// "HH:MM:SS", each part at least two digits: 59 gives "00:00:59", 3725 "01:02:05".
// Negative input counts as 0.
QString FormatDuration(qint64 seconds);

}  // namespace core
