#include "sitejump/Launch.h"

#include <QProcess>
#include <QStandardPaths>

namespace sitejump {
namespace {

bool IsAddress(const QString& target) {
    return !target.startsWith(u'/');
}

// The first command of $BROWSER with the address put in.
bool StartBrowser(const QString& target) {
    const QString list = qEnvironmentVariable("BROWSER");
    for (const QString& entry : list.split(u':', Qt::SkipEmptyParts)) {
        QStringList words = QProcess::splitCommand(entry);
        if (words.isEmpty()) continue;
        bool placed = false;
        for (QString& w : words) {
            if (w.contains(QLatin1StringView("%s"))) {
                w.replace(QLatin1StringView("%s"), target);
                placed = true;
            }
        }
        if (!placed) words << target;
        const QString program = words.takeFirst();
        if (QProcess::startDetached(program, words)) return true;
    }
    return false;
}

}  // namespace

bool HandToDesktop(const QString& target) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty() && QProcess::startDetached(opener, {target})) return true;
    return IsAddress(target) && StartBrowser(target);
}

}  // namespace sitejump
