/*
 * Writes text to a stream as UTF-8 and keeps one redrawable progress line on stderr. Show
 * overwrites that line with a carriage return and erase-to-end-of-line. Clear blanks it only if
 * something is shown. Message clears it before passing the text to PrintError.
 */
#include "cli/Terminal.h"
#include "cli/Errors.h"

#include <unistd.h>

namespace cli {

void Print(FILE* f, const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), f);
}

ProgressLine::ProgressLine() : tty_(::isatty(STDERR_FILENO) == 1) {}

bool ProgressLine::Due(quint64 every) {
    // calls_ counts only on a terminal, so with every = 3 the third, sixth, ninth call is due, and
    // nothing is due when stderr is redirected.
    return tty_ && ++calls_ % every == 0;
}

void ProgressLine::Show(const QString& text) {
    Print(stderr, QStringLiteral("\r\033[K") + text);
    shown_ = true;
}

void ProgressLine::Clear() {
    if (!shown_) return;
    Print(stderr, QStringLiteral("\r\033[K"));
    shown_ = false;
}

void ProgressLine::Message(const QString& text) {
    Clear();
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    PrintError(t);
}

}  // namespace cli
