// bench_sending build                 builds and merges 100,000 personalised
//                                     messages (text + HTML + a 100 KB file)
// bench_sending submit PORT COUNT     submits COUNT messages of about 5 KB over
//                                     one connection to 127.0.0.1:PORT
// Prints one line with the count, the seconds and the messages per second.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "mail/MimeBuilder.h"
#include "mail/SmtpSession.h"

using namespace mail;

namespace {

struct Quiet : SessionOutput {
    qint64 lines = 0;
    void SessionLine(const QString&) override { ++lines; }
};

MapRecipient Person(int i) {
    return MapRecipient{{"EmailAddress", QStringLiteral("user%1@example.org").arg(i)},
                        {"FirstName", QStringLiteral("First%1").arg(i)},
                        {"LastName", QStringLiteral("Last%1").arg(i)},
                        {"City", QStringLiteral("City %1").arg(i % 97)}};
}

void Report(const char* what, int count, qint64 ms) {
    const double s = ms / 1000.0;
    std::printf("%s: %d messages in %.3f s, %.0f messages/s\n", what, count, s, count / s);
}

int Build(int count) {
    QTemporaryDir dir;
    QFile att(dir.filePath("brochure.pdf"));
    if (!att.open(QIODevice::WriteOnly)) return 1;
    QByteArray blob(100 * 1024, '\0');
    for (int i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 7919) & 0xff);
    att.write(blob);
    att.close();
    QFile html(dir.filePath("page.html"));
    if (!html.open(QIODevice::WriteOnly)) return 1;
    html.write("<html><body><h1>Hello !*FIRST_NAME*! !*LAST_NAME*!</h1>" + QByteArray(3000, 'x') +
               "<p>From !*CITY*!</p></body></html>");
    html.close();

    OutboundMessage m;
    m.FromName = "Flock News";
    m.FromAddress = "news@example.org";
    m.Subject = "News for !*FIRST_NAME*!";
    m.TextBody = "Dear !*COMPLETE_NAME*!,\n" + QString(2000, QLatin1Char('y')) + "\nBye";
    m.HtmlFile = dir.filePath("page.html");
    m.Attachments = {att.fileName()};
    m.CharsetName = "iso-8859-1";
    m.TextEncodingOn = true;
    m.TextEncodingName = "print";
    m.HtmlEncodingOn = true;
    m.HtmlEncodingName = "base64";
    m.WrapOn = true;
    m.WrapColumn = 76;
    Quiet out;
    MessageBuilder b(m, out, BuildEnvironment::System());
    b.ResetCacheVars();
    qint64 bytes = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const MapRecipient r = Person(i);
        QByteArray data;
        if (!b.BuildMessage(&r, data)) return 1;
        bytes += data.size();
    }
    Report("build+merge", count, t.elapsed());
    std::printf("  %.1f MB of messages built\n", bytes / 1e6);
    return 0;
}

int Submit(quint16 port, int count, bool buildOnly = false) {
    OutboundMessage m;
    m.ServerHost = "127.0.0.1";
    m.ServerPort = QString::number(port);
    m.TimeoutSeconds = 60;
    m.HeloDomain = "bench.local";
    m.FromAddress = "news@example.org";
    m.Subject = "Bench";
    m.TextBody = QString(4800, QLatin1Char('z'));
    m.CharsetName = "iso-8859-1";
    Quiet out;
    SmtpSession s(m, out);
    MessageBuilder b(m, out, BuildEnvironment::System());
    b.ResetCacheVars();
    std::vector<MapRecipient> people;
    people.reserve(count);
    for (int i = 0; i < count; ++i) people.push_back(Person(i));
    QElapsedTimer t;
    t.start();
    if (buildOnly) {
        qint64 bytes = 0;
        for (int i = 0; i < count; ++i) {
            QByteArray data;
            b.BuildMessage(&people[i], data);
            bytes += SmtpClient::PrepareData(data).size();
        }
        Report("build 5 KB", count, t.elapsed());
        return bytes > 0 ? 0 : 1;
    }
    if (!s.ConnectNow()) return 1;
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        const MapRecipient& r = people[i];
        if (s.PersonalEnvelope(r.Field("EmailAddress")) == EnvelopeResult::Accepted &&
            s.TransferMessage(b, &r))
            ++sent;
    }
    s.EndConnection();
    Report("submit", sent, t.elapsed());
    return sent == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == "build")
        return Build(args.size() > 2 ? args[2].toInt() : 100000);
    if (args.size() >= 3 && args[1] == "build5k") return Submit(0, args[2].toInt(), true);
    if (args.size() >= 4 && args[1] == "submit")
        return Submit(static_cast<quint16>(args[2].toInt()), args[3].toInt());
    std::fprintf(stderr, "usage: bench_sending build [COUNT] | submit PORT COUNT\n");
    return 2;
}
