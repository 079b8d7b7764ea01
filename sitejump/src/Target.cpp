#include "sitejump/Target.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

namespace sitejump {
namespace {

const QString kOnly = QStringLiteral(
    "sitejump opens only documents, folders, web addresses (http, https) and mail addresses "
    "(mailto).");

bool HasScheme(const QString& target, QLatin1StringView scheme) {
    return target.size() > scheme.size() && target.at(scheme.size()) == u':' &&
           target.startsWith(scheme, Qt::CaseInsensitive);
}

// What kind of thing would run if the desktop "opened" this file; empty for a
// document.
enum class Runnable { No, Launcher, Program, Script };

// File types the desktop runs (or hands to an interpreter) instead of showing.
const QStringList kProgramTypes = {
    QStringLiteral("application/x-executable"),
    QStringLiteral("application/x-pie-executable"),
    QStringLiteral("application/x-sharedlib"),
    QStringLiteral("application/x-ms-dos-executable"),
    QStringLiteral("application/x-msdownload"),
    QStringLiteral("application/vnd.microsoft.portable-executable"),
    QStringLiteral("application/x-msi"),
    QStringLiteral("application/x-java-archive"),
    QStringLiteral("application/vnd.appimage"),
    QStringLiteral("application/x-iso9660-appimage"),
};
const QStringList kScriptTypes = {
    QStringLiteral("application/x-shellscript"),
    QStringLiteral("text/x-python"),
    QStringLiteral("text/x-python3"),
    QStringLiteral("application/x-perl"),
    QStringLiteral("application/x-ruby"),
    QStringLiteral("application/x-php"),
    QStringLiteral("text/x-tcl"),
    QStringLiteral("application/x-csh"),
    QStringLiteral("text/x-msdos-batch"),
    QStringLiteral("application/javascript"),
    QStringLiteral("text/javascript"),
    QStringLiteral("application/x-powershell"),
};
// The same by name, for files whose content doesn't tell.
const QStringList kProgramSuffixes = {"exe", "com", "scr", "msi", "jar", "run", "bin", "appimage"};
const QStringList kScriptSuffixes = {"sh",  "bash", "zsh", "ksh", "csh", "fish", "py",     "pyw",
                                     "pl",  "pm",   "rb",  "php", "tcl", "lua",  "js",     "mjs",
                                     "vbs", "vbe",  "wsf", "ps1", "bat", "cmd",  "command"};

bool InheritsAny(const QMimeType& type, const QStringList& names) {
    for (const QString& n : names) {
        if (type.inherits(n)) return true;
    }
    return false;
}

Runnable Classify(const QFileInfo& file) {
    const QString suffix = file.suffix().toLower();
    if (suffix == u"desktop") return Runnable::Launcher;
    if (!file.isFile()) return Runnable::No;  // a folder opens in the file manager

    QFile f(file.absoluteFilePath());
    const bool shebang = f.open(QIODevice::ReadOnly) && f.read(2) == "#!";
    if (shebang) return Runnable::Script;
    const QFileDevice::Permissions exec = QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                          QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (file.permissions() & exec) return Runnable::Program;

    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    if (type.inherits(QStringLiteral("application/x-desktop"))) return Runnable::Launcher;
    // Scripts first: some script types count as executables too.
    if (InheritsAny(type, kScriptTypes) || kScriptSuffixes.contains(suffix))
        return Runnable::Script;
    if (InheritsAny(type, kProgramTypes) || kProgramSuffixes.contains(suffix))
        return Runnable::Program;
    return Runnable::No;
}

Decision Refuse(const QString& target, const QString& why) {
    return {Verdict::Refused,
            {},
            QStringLiteral("sitejump: will not open \"%1\": %2 %3").arg(target, why, kOnly)};
}

Decision OpenFile(const QString& target, const QString& path) {
    const QFileInfo file(path);
    if (!file.exists()) {
        return {Verdict::Missing,
                {},
                QStringLiteral("sitejump: cannot open \"%1\": there is no such file or folder.")
                    .arg(target)};
    }
    switch (Classify(file)) {
        case Runnable::Launcher:
            return Refuse(target, QStringLiteral("it is a desktop launcher (.desktop file), which "
                                                 "would start a program."));
        case Runnable::Program:
            return Refuse(target, QStringLiteral("it is a program (an executable file)."));
        case Runnable::Script:
            return Refuse(target, QStringLiteral("it is a script, which would be run."));
        case Runnable::No:
            break;
    }
    return {Verdict::Open, file.absoluteFilePath(), {}};
}

}  // namespace

QString TargetFromArguments(const QStringList& arguments) {
    return arguments.join(u' ');
}

Decision Decide(const QString& target) {
    if (target.isEmpty()) return {};
    if (HasScheme(target, QLatin1StringView("http")) ||
        HasScheme(target, QLatin1StringView("https")) ||
        HasScheme(target, QLatin1StringView("mailto"))) {
        return {Verdict::Open, target, {}};
    }
    if (QFileInfo::exists(target)) return OpenFile(target, target);
    if (HasScheme(target, QLatin1StringView("file"))) {
        return OpenFile(target, QUrl(target).toLocalFile());
    }
    // Any other "scheme:" (two letters at least, so "C:..." stays a path).
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
    if (const auto m = scheme.match(target); m.hasMatch()) {
        return Refuse(target,
                      QStringLiteral("\"%1:\" addresses are not opened.").arg(m.captured(1)));
    }
    if (target.startsWith(QLatin1StringView("www."), Qt::CaseInsensitive)) {
        return {Verdict::Open, QStringLiteral("http://") + target, {}};
    }
    return OpenFile(target, target);
}

}  // namespace sitejump
