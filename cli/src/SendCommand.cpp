/*
 * Implements the command-line send command: it reads the options into SendOptions and checks how
 * they combine, then fills a mail::OutboundMessage from the options, the program settings and the
 * group. It then runs a sendrun::SendRun through a terminal observer and turns the run's end state
 * into an exit status. SendMain fixes the order: parse, data folder and settings, the retry
 * journal (which supplies the group), PrepareOutbound, certificate trust, transport choice, signal
 * handlers, run, summary. A file-scope pointer to the live SendRun is shared with the signal
 * handler, and CliObserver keeps the stderr progress row apart from the stdout session lines.
 */
#include "cli/SendCommand.h"
#include "cli/Arguments.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>

#include "cli/Errors.h"
#include "cli/Terminal.h"

#include "core/Helpers.h"
#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "groups/GroupDetails.h"
#include "mail/Merge.h"
#include "messages/Document.h"
#include "sendrun/Certificates.h"
#include "sendrun/DeliveryJournal.h"
#include "sendrun/Prepare.h"
#include "sendrun/SendRun.h"
#include "sendrun/SettingsFill.h"
#include "settings/AppSettings.h"
#include "transfer/FilterList.h"

namespace cli {

namespace {

// Accepts only the ISO YYYY-MM-DD form once surrounding spaces are trimmed; an impossible day such
// as month 13 gives an invalid QDate and so nullopt.
std::optional<QDate> ParseDate(const QString& text) {
    const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return d;
}

// Rejects an undecodable path name before opening the file, then reads the whole file; on failure
// text is left as it was and *error gets the reason, so error must not be null.
bool ReadText(const QString& path, QString& text, QString* error) {
    if (const QString why = core::UndecodableNameText(path); !why.isEmpty()) {
        *error = why;
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Unable to read ") + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    // Bytes that are not valid UTF-8 do not fail the read; the decoder substitutes replacement
    // characters.
    text = QString::fromUtf8(f.readAll());
    return true;
}

// The run the signal handler asks to stop; it is set just before the handlers are installed and
// cleared as soon as Run returns, so a later signal only restores the default action.
sendrun::SendRun* g_run = nullptr;

// The first Ctrl-C stops the run in order; a second one ends the program.
extern "C" void OnStopSignal(int signal) {
    if (g_run) g_run->RequestStop();
    // Resetting the disposition after the first delivery is what lets the second signal take the
    // default action and end the process.
    std::signal(signal, SIG_DFL);
}

// Session lines to standard output; on a terminal, a progress line on
// standard error, redrawn at most ten times a second.
class CliObserver : public sendrun::RunObserver {
  public:
    // The progress row is drawn only when stderr is a terminal; stdoutTty_ decides whether each
    // session line is flushed at once.
    CliObserver()
        : progress_(::isatty(STDERR_FILENO) == 1), stdoutTty_(::isatty(STDOUT_FILENO) == 1) {
        // The clock starts with the observer; with last_ at -1000 the first Pump already passes
        // the throttle.
        clock_.start();
    }
    void SessionLine(const QString& line) override {
        // The progress row is erased first so a session line never shares the row with the
        // carriage-return progress text.
        ClearProgress();
        Print(stdout, line);
        std::fputc('\n', stdout);
        // When stdout is a pipe or file, lines stay buffered until Pump or Finish flushes them.
        if (stdoutTty_) std::fflush(stdout);
    }
    void ListLine(const QString& line) override { SessionLine(line); }
    // Status and Counters only store values; nothing is drawn until a Pump passes the throttle.
    void Status(const QString& text) override { status_ = text; }
    void Counters(const sendrun::RunCounters& c) override { counters_ = c; }
    void Pump() override {
        // Example: after a draw at 1000 ms, a Pump at 1050 ms returns early and one at 1100 ms
        // draws again.
        if (clock_.elapsed() - last_ < 100) return;
        last_ = clock_.elapsed();
        std::fflush(stdout);
        if (progress_) DrawProgress();
    }
    bool AskYesNo(const QString& text) override {
        ClearProgress();
        Print(stderr, text + QLatin1Char('\n'));
        // Without a terminal on stdin the answer is No without reading, so a scripted or piped run
        // never waits for input.
        if (::isatty(STDIN_FILENO) != 1) {
            Print(stderr, QStringLiteral("(no terminal to answer: No)\n"));
            return false;
        }
        Print(stderr, QStringLiteral("[y/N] "));
        QTextStream in(stdin);
        const QString answer = in.readLine().trimmed().toLower();
        // Only y or yes, in any letter case, count as yes; an empty line or end of input means No.
        return answer == QLatin1String("y") || answer == QLatin1String("yes");
    }
    void ShowError(const QString& text) override {
        ClearProgress();
        PrintError(text);
    }
    // Called after Run returns so buffered session lines are out and the progress row is erased
    // before the summary is printed.
    void Finish() {
        std::fflush(stdout);
        ClearProgress();
    }

  private:
    void DrawProgress() {
        // The carriage return and erase-to-end-of-line sequence make each draw overwrite the last;
        // the status text is cut to 40 characters to keep the row short.
        const QString line =
            QStringLiteral("\r\033[K%1 of %2  sent %3  excluded %4  filtered %5  errors %6  %7")
                .arg(counters_.position)
                .arg(counters_.total)
                .arg(counters_.sentTo)
                .arg(counters_.excluded)
                .arg(counters_.filtered)
                .arg(counters_.errors)
                .arg(status_.left(40));
        Print(stderr, line);
        std::fflush(stderr);
        // Records that the row holds progress text so ClearProgress emits the erase sequence only
        // when there is something to erase.
        shown_ = true;
    }
    void ClearProgress() {
        if (!shown_) return;
        // Buffered stdout text goes out before the erase on stderr, keeping the two streams in
        // order when both show on one terminal.
        std::fflush(stdout);
        Print(stderr, QStringLiteral("\r\033[K"));
        std::fflush(stderr);
        shown_ = false;
    }

    bool progress_;
    bool stdoutTty_;
    bool shown_ = false;
    QElapsedTimer clock_;
    qint64 last_ = -1000;
    QString status_;
    sendrun::RunCounters counters_;
};

}  // namespace

// The fixed help text followed by the shared exit-status description.
QString SendUsage() {
    const QString text = QStringLiteral(
        "Usage: flockpost-cli send (--group NAME | --retry-failed JOURNAL)\n"
        "           (--message FILE.fkx | --subject TEXT --body FILE [--html FILE] [--attach "
        "FILE]...)\n"
        "           [--bulk] [--dsn] [--partial START-END] [--block FILE] [--filters FILE.gsf]\n"
        "           [--added-after DATE] [--added-before DATE] [--dry-run DIR] [--sync]\n"
        "           [--trust-certificate SHA256] [--retry-failed JOURNAL] [--connections N]\n"
        "           [--resume [--resend-uncertain]]\n"
        "\n"
        "Sends a message to every recipient of a group, as the sending window does, with the\n"
        "data folder and settings of the program (server, identity, GroupLet size and pause).\n"
        "\n"
        "  --group NAME           the group to mail\n"
        "  --message FILE.fkx     a message document saved by the program (subject, body, HTML\n"
        "                         file, attachments and priority)\n"
        "  --subject TEXT         the subject line; may hold merge tokens such as !*FIRST_NAME*!\n"
        "  --body FILE            the plain-text body (UTF-8)\n"
        "  --html FILE            an HTML file sent as the alternative body\n"
        "  --attach FILE          an attachment; repeat for more\n"
        "  --bulk                 one message per GroupLet with the recipients in the envelope\n"
        "                         only (default: one personal message per recipient)\n"
        "  --dsn                  ask for delivery status notifications\n"
        "  --partial START-END    only recipients START to END (counted from 1)\n"
        "  --block FILE           skip the addresses listed in FILE, e.g. the sent.log of an\n"
        "                         earlier run\n"
        "  --resume               continue the group's last run that did not complete (stopped,\n"
        "                         ended by an error or killed): everyone it mailed is skipped;\n"
        "                         whoever's message went out without an answer from the server\n"
        "                         is listed as \"uncertain\" in delivery.csv and not mailed again\n"
        "  --resend-uncertain     with --resume: mail the uncertain recipients again as well\n"
        "  --filters FILE.gsf     a send filter list\n"
        "  --added-after DATE     only recipients added on or after DATE (YYYY-MM-DD)\n"
        "  --added-before DATE    only recipients added before DATE (YYYY-MM-DD)\n"
        "  --dry-run DIR          no network: write each message into DIR as an .eml file with\n"
        "                         its envelope recipients in an X-Envelope-To header\n"
        "  --connections N        SMTP connections kept open at once, 1 to 16 (default: the\n"
        "                         \"Connections\" setting, 1); each sends whole GroupLets with\n"
        "                         their pauses\n"
        "  --sync                 put each line of sent.log on disk (fdatasync) before the next\n"
        "                         recipient; without it each line reaches the kernel, which\n"
        "                         survives the program being killed but not a power cut\n"
        "  --trust-certificate SHA256\n"
        "                         trust the mail server's certificate with this SHA-256\n"
        "                         fingerprint (64 hex digits, as a run stopped on it shows)\n"
        "                         although it fails verification; kept for that server in the\n"
        "                         data folder's certificates.dat for later runs\n"
        "  --retry-failed JOURNAL mail the message again to exactly the recipients whose\n"
        "                         outcome in JOURNAL (a delivery.csv of an earlier run) was a\n"
        "                         temporary failure or a lost connection, never to anyone it\n"
        "                         lists as sent; the group is the journal's\n"
        "\n"
        "Session lines go to standard output; on a terminal a progress line is shown on\n"
        "standard error. Ctrl-C stops the run in order (logs closed, statistics written).\n"
        "Logs: the \"Logs\" folder of the data folder; delivery.csv there lists the outcome\n"
        "for each recipient.\n");
    return text + ExitStatusText();
}

// Flags without a value set a bool; names listed in kWithValue take the next argument through
// TakeValue; anything else is handed back as Unknown. The rules that span several options are
// checked after the loop, and r.ok is set true only when all pass.
ParseResult ParseSendArguments(const QStringList& args) {
    ParseResult r;
    SendOptions& o = r.options;
    // Marks the result failed, stores the message and returns a copy of r for the caller to
    // return.
    auto fail = [&](const QString& e) {
        r.ok = false;
        r.error = e;
        return r;
    };
    ReadOptions(args, r, [&](qsizetype& i) {
        const QString a = args[i];
        // The comma expression stores the reason in r.error and yields Failed in one return.
        auto bad = [&](const QString& why) { return r.error = why, OptionRead::Failed; };
        // A repeated flag just sets its bool again.
        if (a == QLatin1String("--bulk")) return o.bulk = true, OptionRead::Taken;
        if (a == QLatin1String("--dsn")) return o.dsn = true, OptionRead::Taken;
        if (a == QLatin1String("--sync")) return o.sync = true, OptionRead::Taken;
        if (a == QLatin1String("--resume")) return o.resume = true, OptionRead::Taken;
        if (a == QLatin1String("--resend-uncertain"))
            return o.resendUncertain = true, OptionRead::Taken;
        static const char* const kWithValue[] = {"--group",
                                                 "--message",
                                                 "--subject",
                                                 "--body",
                                                 "--html",
                                                 "--attach",
                                                 "--partial",
                                                 "--block",
                                                 "--filters",
                                                 "--added-after",
                                                 "--added-before",
                                                 "--dry-run",
                                                 "--trust-certificate",
                                                 "--retry-failed",
                                                 "--connections"};
        // Repeating a value option keeps its last value, except --attach, which collects every
        // value.
        if (std::none_of(std::begin(kWithValue), std::end(kWithValue),
                         [&](const char* name) { return a == QLatin1String(name); }))
            return OptionRead::Unknown;
        QString v;
        if (!TakeValue(args, i, v, &r.error)) return OptionRead::Failed;
        if (a == QLatin1String("--group")) {
            o.group = v;
        } else if (a == QLatin1String("--message")) {
            o.messageFile = v;
        } else if (a == QLatin1String("--subject")) {
            o.subject = v;
        } else if (a == QLatin1String("--body")) {
            o.bodyFile = v;
        } else if (a == QLatin1String("--html")) {
            o.htmlFile = v;
        } else if (a == QLatin1String("--attach")) {
            o.attachments << v;
        } else if (a == QLatin1String("--partial")) {
            // Example: "5-20" gives start 5 and end 20; "20-5" fails because END is below START;
            // "5", "5-6-7" or "-3-5" fail because the split does not give exactly two parts,
            // leaving the ok flags false.
            const QStringList parts = v.split(QLatin1Char('-'));
            bool ok1 = false, ok2 = false;
            if (parts.size() == 2) {
                o.partialStart = parts[0].trimmed().toInt(&ok1);
                o.partialEnd = parts[1].trimmed().toInt(&ok2);
            }
            if (!ok1 || !ok2 || o.partialStart < 1 || o.partialEnd < o.partialStart)
                return bad(QStringLiteral("--partial wants START-END with 1 <= START <= END, "
                                          "not \"") +
                           v + QLatin1Char('"'));
            o.partial = true;
        } else if (a == QLatin1String("--block")) {
            o.blockFile = v;
        } else if (a == QLatin1String("--filters")) {
            o.filtersFile = v;
        } else if (a == QLatin1String("--added-after") || a == QLatin1String("--added-before")) {
            const auto d = ParseDate(v);
            if (!d)
                return bad(a + QStringLiteral(" wants a date YYYY-MM-DD, not \"") + v +
                           QLatin1Char('"'));
            (a == QLatin1String("--added-after") ? o.addedAfter : o.addedBefore) = d;
        } else if (a == QLatin1String("--connections")) {
            bool ok = false;
            o.connections = v.trimmed().toInt(&ok);
            // The same 1 to 16 range that PrepareOutbound applies when it clamps the Connections
            // setting.
            if (!ok || o.connections < 1 || o.connections > 16)
                return bad(QStringLiteral("--connections wants a number from 1 to 16, not \"") + v +
                           QLatin1Char('"'));
        } else if (a == QLatin1String("--retry-failed")) {
            o.retryJournal = v;
        } else if (a == QLatin1String("--trust-certificate")) {
            o.trustCertificate = sendrun::ParseFingerprint(v);
            // An empty result from ParseFingerprint is taken as unusable input.
            if (o.trustCertificate.isEmpty())
                return bad(QStringLiteral("--trust-certificate wants a SHA-256 fingerprint "
                                          "(64 hex digits), not \"") +
                           v + QLatin1Char('"'));
        } else {
            // Only --dry-run reaches this branch, as every other name in kWithValue has its own.
            o.dryRunDir = v;
        }
        return OptionRead::Taken;
    });
    if (!r.ok) return r;
    // The group may be missing only with a retry journal, because ResolveRetry later fills o.group
    // from the journal.
    if (o.group.isEmpty() && o.retryJournal.isEmpty())
        return fail(QStringLiteral("--group is required"));
    if (o.resendUncertain && !o.resume)
        return fail(QStringLiteral("--resend-uncertain goes with --resume"));
    if (o.resume && !o.retryJournal.isEmpty())
        return fail(QStringLiteral("--resume cannot be combined with --retry-failed"));
    // Only the presence of --subject is checked, so an empty subject text still counts as given.
    if (o.messageFile.isEmpty() && (!o.subject || o.bodyFile.isEmpty()))
        return fail(
            QStringLiteral("give either --message FILE.fkx or --subject TEXT and --body FILE"));
    // A message document already carries subject, body, HTML file and attachments, so giving those
    // parts as well is refused.
    if (!o.messageFile.isEmpty() &&
        (o.subject || !o.bodyFile.isEmpty() || !o.htmlFile.isEmpty() || !o.attachments.isEmpty()))
        return fail(
            QStringLiteral("--message cannot be combined with --subject, --body, --html or "
                           "--attach"));
    r.ok = true;
    return r;
}

bool ResolveRetry(SendOptions& o, QSet<QString>* only, QString* error) {
    // o.group is passed by pointer, so the journal's group replaces any --group value; only
    // receives the recipients to mail again.
    return sendrun::ReadRetryRecipients(o.retryJournal, &o.group, only, error);
}

// Fills m in a fixed order: group and record count, server settings, identity, message text,
// attachments, mode, then block list, partial range and filters. It stops at the first problem
// with *error set, so error must not be null; warning may be null.
bool PrepareOutbound(const SendOptions& o, const settings::AppSettings& s,
                     const QString& programFolder, mail::OutboundMessage& m, QString* error,
                     QString* warning) {
    mail::FlushCMessage(m);

    // The group.
    if (!IsGroupOf(programFolder, o.group)) {
        *error = NoGroupText(programFolder, o.group);
        return false;
    }
    m.GroupName = o.group;
    try {
        // Reading the group can throw; the exception becomes error text, and GroupSize later caps
        // the --partial end.
        m.GroupSize = groups::GroupRecordCount(programFolder, o.group);
    } catch (const std::exception& e) {
        *error = QStringLiteral("The Group: ") + o.group + QStringLiteral(" cannot be read: ") +
                 QString::fromLocal8Bit(e.what());
        return false;
    }

    // Server, security and message format: the Send command's settings stage, on
    // a copy so that its repairs stay out of the settings record.
    settings::AppSettings repaired = s;
    sendrun::FillFromAppSettings(m, repaired);
    // An empty server host is accepted only for a dry run, which needs no network.
    if (m.ServerHost.isEmpty() && o.dryRunDir.isEmpty()) {
        *error = QStringLiteral("You have not specified a SMTP Email Server to Use");
        return false;
    }
    // GroupLetSize is stored as text; a value that is not a number gives 0.
    m.GroupLetLimit = static_cast<int16_t>(s.GroupLetSize.trimmed().toInt());
    m.GroupLetPauseIndex = s.GroupLetPause;
    // A dry run writes numbered files: one connection, no relay pool.
    if (!o.dryRunDir.isEmpty()) m.Relays.clear();
    // Precedence: a dry run forces 1; otherwise a positive --connections wins; otherwise the
    // setting is clamped, e.g. 0 becomes 1 and 40 becomes 16.
    m.Connections = !o.dryRunDir.isEmpty() ? 1
                    : o.connections > 0    ? o.connections
                                           : std::clamp<int>(s.Connections, 1, 16);

    // Sender identity: the group's own details, else the program's.
    if (sendrun::LoadMessageHeaderstuff(programFolder, o.group, s, m) ==
            sendrun::IdentitySource::IncompleteGroup &&
        warning)
        *warning = sendrun::IncompleteDetailsText();
    if (!sendrun::UsableAddress(m.FromAddress)) {
        *error = QStringLiteral("A valid From Email Address is required for sending this message");
        return false;
    }

    // The message: a document, or the parts given one by one.
    QString html;
    QStringList attachments = o.attachments;
    QString htmlFile = o.htmlFile;
    // Normal priority 3 is kept when the parts are given one by one.
    m.Priority = 3;
    if (!o.messageFile.isEmpty()) {
        if (const QString why = core::UndecodableNameText(o.messageFile); !why.isEmpty()) {
            *error = why;
            return false;
        }
        QFile doc(o.messageFile);
        if (!doc.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Unable to read ") + o.messageFile + QStringLiteral(": ") +
                     doc.errorString();
            return false;
        }
        const messages::ParsedMessage p = messages::ParseDocument(doc.readAll());
        m.Subject = p.subject.value_or(QString());
        // Document bodies get CRLF line breaks; a body read from --body is stored as read, without
        // this conversion.
        m.TextBody = p.body.value_or(QString()).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        htmlFile = p.htmlFile.value_or(QString()).trimmed();
        attachments = p.attachments.value_or(QStringList());
        // Empty entries from the document's attachment list are dropped before the existence
        // checks.
        attachments.removeAll(QString());
        const int priority = p.priority.value_or(1);
        // Document priority 0 maps to 1 and 2 maps to 5; anything else, including a missing value
        // (read as 1), gives 3.
        m.Priority = priority == 0 ? 1 : priority == 2 ? 5 : 3;
    } else {
        m.Subject = o.subject.value_or(QString());
        if (!ReadText(o.bodyFile, m.TextBody, error)) return false;
    }
    if (!htmlFile.isEmpty()) {
        // The HTML text is read only for the bulk check below; the message itself stores the
        // file's absolute path.
        if (!ReadText(htmlFile, html, error)) return false;
        m.HtmlFile = QFileInfo(htmlFile).absoluteFilePath();
    }
    m.Attachments.clear();
    // Each attachment must be an existing regular file and is stored as an absolute path, so the
    // run does not depend on the working directory.
    for (const QString& a : attachments) {
        if (const QString why = core::UndecodableNameText(a); !why.isEmpty()) {
            *error = why;
            return false;
        }
        if (!QFileInfo(a).isFile()) {
            *error = QStringLiteral("The attachment ") + a + QStringLiteral(" does not exist");
            return false;
        }
        m.Attachments << QFileInfo(a).absoluteFilePath();
    }
    // With no attachments the list holds one empty string rather than being empty.
    if (m.Attachments.isEmpty()) m.Attachments << QString();

    // Mode.
    m.BulkMode = o.bulk;
    if (o.bulk) {
        // Bulk mode can be refused on the subject, body, HTML text and signature taken together.
        if (sendrun::BulkRefused(m.Subject, m.TextBody, html, m.SignatureText)) {
            *error = sendrun::BulkRefusalText();
            return false;
        }
        m.BulkToText = o.group;
    }
    m.DsnOn = o.dsn;
    m.FiltersSet = true;

    // Block file, partial send, filters.
    if (!o.blockFile.isEmpty()) {
        if (!QFileInfo(o.blockFile).isFile()) {
            *error =
                QStringLiteral("The block file ") + o.blockFile + QStringLiteral(" does not exist");
            return false;
        }
        m.BlockListOn = true;
        m.BlockFile = QFileInfo(o.blockFile).absoluteFilePath();
    } else {
        m.BlockListOn = false;
        m.BlockFile.clear();
    }
    m.PartialSend = o.partial;
    if (o.partial) {
        m.PartialStart = o.partialStart;
        // Example: --partial 5-500 on a 120-record group sends 5 to 120; 150-200 gives start 150
        // after end 120 and fails.
        m.PartialEnd = std::min<int>(o.partialEnd, m.GroupSize);
        if (m.PartialStart > m.PartialEnd) {
            *error = QStringLiteral("--partial starts after the last recipient of the group (") +
                     QString::number(m.GroupSize) + QLatin1Char(')');
            return false;
        }
    }
    m.AddedOnOrAfterOn = o.addedAfter.has_value();
    if (o.addedAfter) m.AddedOnOrAfter = *o.addedAfter;
    m.AddedBeforeOn = o.addedBefore.has_value();
    if (o.addedBefore) m.AddedBefore = *o.addedBefore;
    // With no filter file, or a file without rules, SendFilters holds a single empty string.
    m.SendFilters = QStringList{QString()};
    if (!o.filtersFile.isEmpty()) {
        QStringList rules;
        QString e;
        if (!transfer::ReadFilterListFile(o.filtersFile, &rules, &e)) {
            *error = QStringLiteral("Unable to read the filter list ") + o.filtersFile +
                     QStringLiteral(": ") + e;
            return false;
        }
        if (!rules.isEmpty()) m.SendFilters = rules;
    }
    m.CustomAttachments = false;
    return true;
}

// Returns the process exit status: the help or argument status, done, interrupted or failed.
int SendMain(const QStringList& args) {
    ParseResult parsed = ParseSendArguments(args);
    // A non-negative status means help was shown or the arguments were wrong, and the command ends
    // here.
    if (const int status = AnswerHelpOrError(parsed, QStringLiteral("send"), SendUsage());
        status >= 0)
        return status;
    const std::optional<QString> folder = DataFolder();
    if (!folder) return kExitFailed;
    // The keychain secret store is used only when a session bus address is in the environment.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        settings::SetProcessSecretStore(settings::MakeKeychainSecretStore(1500));
    settings::EditorFontSettings font;
    // Settings must be loaded into GlobalSettings before PrepareOutbound reads them.
    settings::LoadGeneralSettings(settings::GlobalSettings(), font,
                                  settings::DefaultSettingsPlace());

    mail::OutboundMessage message;
    QString error;
    QSet<QString> retry;
    // The journal is read before PrepareOutbound because it sets the group that PrepareOutbound
    // checks.
    if (!parsed.options.retryJournal.isEmpty() && !ResolveRetry(parsed.options, &retry, &error)) {
        PrintError(error);
        return kExitBadArguments;
    }
    // A journal with nobody to retry is not an error: the command ends with the done status.
    if (!parsed.options.retryJournal.isEmpty() && retry.isEmpty()) {
        PrintError(parsed.options.retryJournal +
                   QStringLiteral(" lists nobody whose message failed for a passing reason; "
                                  "nothing to send"));
        return kExitDone;
    }
    QString notice;
    if (!PrepareOutbound(parsed.options, settings::GlobalSettings(), *folder, message, &error,
                         &notice)) {
        PrintError(error);
        return kExitBadArguments;
    }
    // The incomplete-details notice is shown but does not stop the send.
    if (!notice.isEmpty()) PrintError(notice);

    sendrun::RunEnvironment env = sendrun::RunEnvironment::System(*folder);
    if (!parsed.options.trustCertificate.isEmpty()) {
        // The user's word for this server's certificate, kept for later runs.
        const QString host = message.ServerHost.trimmed();
        // The trust is stored before the run is built so that the run sees it in
        // env.certificateFile.
        if (!sendrun::AcceptCertificate(env.certificateFile, host, parsed.options.trustCertificate,
                                        &error)) {
            PrintError(error);
            return kExitBadArguments;
        }
        PrintError(QStringLiteral("certificate ") +
                   QString::fromLatin1(parsed.options.trustCertificate) +
                   QStringLiteral(" trusted for ") + host);
    }

    CliObserver observer;
    env.syncEachSentLine = parsed.options.sync;
    env.resume = parsed.options.resume;
    env.resendUncertain = parsed.options.resendUncertain;
    // The recipient whitelist is applied only for a retry run; an ordinary send leaves it unset.
    if (!parsed.options.retryJournal.isEmpty()) env.onlyRecipients = retry;
    if (!parsed.options.dryRunDir.isEmpty()) {
        const QString dir = parsed.options.dryRunDir;
        // The factory copies the folder path by value; without --dry-run the environment keeps the
        // transport that System set up.
        env.makeTransport = [dir](mail::OutboundMessage& m, mail::SessionOutput& out) {
            return std::unique_ptr<sendrun::RunTransport>(
                std::make_unique<sendrun::DryRunTransport>(m, out, dir));
        };
    }
    sendrun::SendRun run(message, observer, env);
    // g_run is set before the handlers go in, so the first signal always finds the run.
    g_run = &run;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // SIGPIPE is ignored so a write to a closed pipe or socket returns an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    const sendrun::RunState state = run.Run();
    // The handlers stay installed after Run, but with g_run cleared a signal only restores the
    // default action.
    g_run = nullptr;
    observer.Finish();

    const sendrun::RunCounters& c = run.Counters();
    // The uncertain count appears in the summary only when some recipients are uncertain.
    const QString uncertain =
        c.uncertain > 0 ? QStringLiteral(", uncertain %1").arg(c.uncertain) : QString();
    Print(stderr,
          QStringLiteral("%1: sent %2, excluded %3, filtered %4, errors %5%6 (%7 of %8 records). "
                         "Logs in %9\n")
              .arg(sendrun::ResultStatusText(state, message.PartialSend, c.sentTo))
              .arg(c.sentTo)
              .arg(c.excluded)
              .arg(c.filtered)
              .arg(c.errors)
              .arg(uncertain)
              .arg(c.position)
              .arg(c.total)
              .arg(run.LogFolderPath()));
    // A completed run and a user stop return at once; an error stop falls through to print its
    // details and return failed.
    switch (state) {
        case sendrun::RunState::Completed:
            return kExitDone;
        case sendrun::RunState::StoppedByUser:
            return kExitInterrupted;
        case sendrun::RunState::StoppedByError:
            break;
    }
    if (!run.LastError().isEmpty()) PrintError(run.LastError());
    // When the server's certificate failed verification, the message names the fingerprint to pass
    // to --trust-certificate on the next run.
    if (const mail::RejectedCertificate& r = run.RejectedCertificate(); !r.IsNull())
        PrintError(QStringLiteral("the certificate of ") + r.host +
                   QStringLiteral(" could not be verified (") + r.problem +
                   QStringLiteral("); if you trust it, send again with --trust-certificate ") +
                   QString::fromLatin1(r.sha256Hex));
    return kExitFailed;
}

}  // namespace cli
