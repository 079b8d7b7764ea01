// FlockGlue: the per-user broker through which programs share named data items and send
// each other messages. Started by the first program that needs it; ends when the last
// program has let go of its objects.
#include "glue/BrokerHost.h"
#include "glue/Runtime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLockFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("FlockGlue"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(glue::kVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Flockpost Application Glue"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption timeout(QStringLiteral("event-timeout-ms"),
                                     QStringLiteral("How long an event handler may take."),
                                     QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption serverCounter(
        QStringLiteral("test-server-counter"),
        QStringLiteral("Testing only: the value the server handle counter starts at."),
        QStringLiteral("n"));
    const QCommandLineOption clientCounter(
        QStringLiteral("test-client-counter"),
        QStringLiteral("Testing only: the value the client handle counter starts at."),
        QStringLiteral("n"));
    const QCommandLineOption ownerUid(
        QStringLiteral("test-owner-uid"),
        QStringLiteral("Testing only: serve this user id instead of the one running the broker."),
        QStringLiteral("uid"));
    parser.addOptions({timeout, serverCounter, clientCounter, ownerUid});
    parser.process(app);

    glue::HostOptions options;
    options.eventTimeoutMs = parser.value(timeout).toInt();
    if (parser.isSet(serverCounter))
        options.broker.serverCounter = parser.value(serverCounter).toInt();
    if (parser.isSet(clientCounter))
        options.broker.clientCounter = parser.value(clientCounter).toInt();
    if (parser.isSet(ownerUid)) options.ownerUid = parser.value(ownerUid).toLongLong();

    QString error;
    const QString folder = glue::RuntimeFolder(&error);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "FlockGlue: %s\n", qPrintable(error));
        return 1;
    }
    // One broker per user: a second copy leaves the running one alone.
    QLockFile lock(folder + QStringLiteral("/FlockGlue.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(1000)) return 0;  // a broker that is ending gets a moment

    glue::BrokerHost host(options);
    if (!host.Listen(glue::SocketPath(folder), &error)) {
        std::fprintf(stderr, "FlockGlue: %s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(&host, &glue::BrokerHost::Finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return QCoreApplication::exec();
}
