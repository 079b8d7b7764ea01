// sitejump: hands its command line (a web or mail address, or a document) to
// the desktop to open with its default application, then ends. Windowless.
// Exit status: 0 opened or nothing to do, 1 the desktop could not be reached,
// 2 the target is missing, 3 the target was refused.
#include <QCoreApplication>
#include <cstdio>

#include "sitejump/Launch.h"
#include "sitejump/Target.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString target = sitejump::TargetFromArguments(app.arguments().mid(1));
    const sitejump::Decision d = sitejump::Decide(target);
    switch (d.verdict) {
        case sitejump::Verdict::Nothing:
            return 0;
        case sitejump::Verdict::Missing:
            std::fprintf(stderr, "%s\n", qPrintable(d.message));
            return 2;
        case sitejump::Verdict::Refused:
            std::fprintf(stderr, "%s\n", qPrintable(d.message));
            return 3;
        case sitejump::Verdict::Open:
            break;
    }
    if (!sitejump::HandToDesktop(d.opened)) {
        std::fprintf(stderr,
                     "sitejump: no desktop opener (xdg-open) or browser was found to open "
                     "\"%s\".\n",
                     qPrintable(target));
        return 1;
    }
    return 0;
}
