#include "shell/ui/Desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

// The manual is compiled into this static library; its resources need registering.
static void InitHelpResource() {
    Q_INIT_RESOURCE(help);
}

namespace flock {
namespace {

std::function<bool(const QString&)>& Opener() {
    static std::function<bool(const QString&)> opener;
    return opener;
}

QUrl TargetUrl(const QString& target) {
    const QUrl url(target, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1) return url;
    return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
}

}  // namespace

int ShellOpenDocument(const QString& file, const QString&, int, const QString&, const QString&,
                      QWidget*) {
    if (file.isEmpty()) return 2;
    const bool ok = Opener() ? Opener()(file) : QDesktopServices::openUrl(TargetUrl(file));
    return ok ? 33 : 2;
}

void SetShellOpener(std::function<bool(const QString& target)> opener) {
    Opener() = std::move(opener);
}

void SetAlwaysOnTop(QWidget* window, bool onTop) {
    if (!window) return;
    const bool visible = window->isVisible();
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) window->show();  // changing the flags hides the window; geometry is kept
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

QTextBrowser* ShowHelpContents(QWidget* owner) {
    auto* help = owner ? owner->findChild<QTextBrowser*>(QStringLiteral("HelpWindow"),
                                                         Qt::FindDirectChildrenOnly)
                       : nullptr;
    if (!help) {
        InitHelpResource();
        help = new QTextBrowser(owner);
        help->setObjectName(QStringLiteral("HelpWindow"));
        help->setWindowFlag(Qt::Window, true);
        help->setAttribute(Qt::WA_DeleteOnClose, true);
        help->setWindowTitle(QStringLiteral("Corvane Flockpost Help"));
        help->setOpenExternalLinks(true);
        help->setSearchPaths({QStringLiteral(":/flockpost/help")});
        help->setSource(QUrl(QStringLiteral("qrc:/flockpost/help/index.html")));
        if (QScreen* s = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
            const QRect r = s->availableGeometry();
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

}  // namespace flock
