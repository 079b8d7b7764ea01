/*
 * Wraps desktop integration: opening files and web pages with the system's handlers, toggling a
 * window's stay-on-top flag, and showing the bundled help in a top-level text browser that is
 * reused per owner. Once a process-wide opener hook is set to a non-empty function, it takes over
 * both opening routines.
 */
#include "core/ui/Desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

// The manual is compiled into this static library; its resources need registering.
static void InitHelpResource() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper sits at global scope.
    Q_INIT_RESOURCE(help);
}

namespace core::ui {
namespace {

// While this holds a function, both opening routines hand their target to it instead of the
// system.
std::function<bool(const QString&)>& Opener() {
    static std::function<bool(const QString&)> opener;
    return opener;
}

QUrl TargetUrl(const QString& target) {
    const QUrl url(target, QUrl::StrictMode);
    // A one-letter scheme falls through to the local-file branch, so a drive-letter path is not
    // taken as a URL. Relative paths resolve against the working directory.
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1) return url;
    return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
}

}  // namespace

int ShellOpenDocument(const QString& file, const QString&, int, const QString&, const QString&,
                      QWidget*) {
    // Only the file argument is used. The result is 33 on success and 2 for an empty name or a
    // failed open.
    if (file.isEmpty()) return 2;
    const bool ok = Opener() ? Opener()(file) : QDesktopServices::openUrl(TargetUrl(file));
    return ok ? 33 : 2;
}

bool OpenInWebBrowser(const QString& htmlFile) {
    if (Opener()) return Opener()(htmlFile);
    const QString url = QUrl::fromLocalFile(QFileInfo(htmlFile).absoluteFilePath()).toString();
    // The user's own choice first.
    const QStringList chosen =
        qEnvironmentVariable("BROWSER").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : chosen) {
        // Each BROWSER entry may carry arguments, but only its first word is looked up as the
        // program, e.g. "prog --new" runs prog.
        const QString program =
            QStandardPaths::findExecutable(entry.section(QLatin1Char(' '), 0, 0));
        if (!program.isEmpty() && QProcess::startDetached(program, {url})) return true;
    }
    // The desktop's application for web pages, when one is set up and installed.
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    // Waits at most 3000 ms; a missing tool, a timeout or a failed query moves on to the fallback.
    if (query.waitForFinished(3000) && query.exitCode() == 0) {
        const QString entry = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
        if (!entry.isEmpty() &&
            !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry).isEmpty())
            return QDesktopServices::openUrl(QUrl(url));
    }
    const QString fallback = QStandardPaths::findExecutable(QStringLiteral("x-www-browser"));
    return !fallback.isEmpty() && QProcess::startDetached(fallback, {url});
}

void SetShellOpener(std::function<bool(const QString& target)> opener) {
    Opener() = std::move(opener);
}

void SetAlwaysOnTop(QWidget* window, bool onTop) {
    if (!window) return;
    const bool visible = window->isVisible();
    // This is set only around the re-show, so the window reappears without taking focus.
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) window->show();  // changing the flags hides the window; geometry is kept
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

QTextBrowser* ShowHelpContents(QWidget* owner) {
    // Only a direct child named HelpWindow is reused. Without an owner, each call creates a new
    // window.
    auto* help = owner ? owner->findChild<QTextBrowser*>(QStringLiteral("HelpWindow"),
                                                         Qt::FindDirectChildrenOnly)
                       : nullptr;
    if (!help) {
        InitHelpResource();
        help = new QTextBrowser(owner);
        help->setObjectName(QStringLiteral("HelpWindow"));
        help->setWindowFlag(Qt::Window, true);
        // The window is deleted on close, so the next call after closing builds a fresh one.
        help->setAttribute(Qt::WA_DeleteOnClose, true);
        help->setWindowTitle(QStringLiteral("Corvane Flockpost Help"));
        help->setOpenExternalLinks(true);
        help->setSearchPaths({QStringLiteral(":/flockpost/help")});
        help->setSource(QUrl(QStringLiteral("qrc:/flockpost/help/index.html")));
        if (QScreen* s = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
            const QRect r = s->availableGeometry();
            // Centred at half the available size, e.g. 1920x1080 at the origin gives position
            // 480,270 and size 960x540.
            help->setGeometry(r.x() + r.width() / 4, r.y() + r.height() / 4, r.width() / 2,
                              r.height() / 2);
        }
    } else {
        help->setSource(QUrl(QStringLiteral("qrc:/flockpost/help/index.html")));
    }
    help->show();
    help->raise();
    return help;
}

void CloseHelp(QWidget* owner) {
    if (!owner) return;
    if (auto* help = owner->findChild<QTextBrowser*>(QStringLiteral("HelpWindow"),
                                                     Qt::FindDirectChildrenOnly))
        help->close();
}

}  // namespace core::ui
