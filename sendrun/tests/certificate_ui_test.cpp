// The sending window against aiosmtpd (started by the server script) with its
// throwaway self-signed certificate: the run stops on it, the window asks
// whether to trust it, and only a Yes lets the next run through.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSslCertificate>
#include "testkit/ScratchFolder.h"

#include "NumberedGroup.h"
#include "core/ui/Prompter.h"
#include "recbox/RecBox.h"
#include "sendrun/ui/SendingWindow.h"

using namespace sendrun;
using namespace sendrun::ui;

namespace {

// Each test starts with aiosmtpd's delivery folder emptied and a scratch folder holding the
// three-member group "Friends"; the window's questions go to a scripted prompter that records them
// and answers from `answers` in order.
class SendingWindowCertificateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const QByteArray port = qgetenv("FLOCK_AIOSMTPD_PORT");
        aioDir = QString::fromLocal8Bit(qgetenv("FLOCK_AIOSMTPD_DIR"));
        const auto certs = QSslCertificate::fromPath(qEnvironmentVariable("FLOCK_TLS_CERT"));
        // All three values come from the server script; without any one of them the test fails at
        // once instead of sending to nothing.
        if (port.isEmpty() || aioDir.isEmpty() || certs.isEmpty())
            GTEST_FAIL() << "aiosmtpd not started: run this test through "
                            "mail/tests/servers/run_server_tests.sh";
        // The SHA-256 digest of the first certificate read from FLOCK_TLS_CERT, as hex text; the
        // tests expect this exact text in the session, in the question and in certificates.dat.
        fingerprint = certs[0].digest(QCryptographicHash::Sha256).toHex();
        QDir d(aioDir);
        // Emptying aiosmtpd's folder makes Delivered() count only what this test sent.
        for (const QString& f : d.entryList(QDir::Files)) d.remove(f);

        ASSERT_TRUE(dir.IsValid());
        folder = dir.Dir() + QLatin1Char('/');
        MakeNumberedGroup(folder, QStringLiteral("Friends"), 3);
        m.GroupName = QStringLiteral("Friends");
        m.GroupSize = 3;
        m.ServerHost = QStringLiteral("127.0.0.1");
        m.ServerPort = QString::fromLatin1(port);
        m.TimeoutSeconds = 10;
        m.HeloDomain = QStringLiteral("localhost");
        m.FromAddress = QStringLiteral("sender@example.test");
        m.Subject = QStringLiteral("Hello !*FIRST_NAME*!");
        m.TextBody = QStringLiteral("Dear !*FIRST_NAME*!");
        m.CharsetName = QStringLiteral("utf-8");
        // TearDown sets the prompter back to nullptr, since this one is destroyed with the
        // fixture.
        core::ui::SetPrompter(&prompter);
    }
    void TearDown() override { core::ui::SetPrompter(nullptr); }

    // One run in its own window, as the Prepare to Send path shows it.
    SendingOutcome Send(ResultsInfo* shown = nullptr, QStringList* session = nullptr) {
        // Each run gets its own copy, so the second run of a test starts from the same fields as
        // the first.
        mail::OutboundMessage message = m;  // the run changes what it is given
        SendingWindow w(message, RunEnvironment::System(folder));
        // The results are kept only when the caller passed somewhere to keep them.
        w.SetResultsPresenter([&](const ResultsInfo& info) {
            if (shown) *shown = info;
        });
        const SendingOutcome outcome = w.RunSend();
        // The session list is read after RunSend returns, so it holds every line of the run.
        if (session)
            for (int i = 0; i < w.SessionList()->count(); ++i)
                *session << w.SessionList()->item(i)->text();
        return outcome;
    }

    QByteArray Accepted() const {
        QFile f(folder + QStringLiteral("certificates.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    qsizetype Delivered() const { return QDir(aioDir).entryList({"*.eml"}, QDir::Files).size(); }

    testkit::ScratchFolder dir;
    QString folder;
    QString aioDir;
    QByteArray fingerprint;
    mail::OutboundMessage m;
    core::ui::ScriptedPrompter prompter;
};

TEST_F(SendingWindowCertificateTest, YesTrustsTheCertificateForThisServerAndTheNextRunSends) {
    // A single answer: the second run must not ask again, which the last check confirms.
    prompter.answers = {QMessageBox::Yes};
    ResultsInfo shown;
    QStringList session;
    // Even with Yes the first run fails: it stops on the certificate, and the Yes only records the
    // trust for later runs.
    EXPECT_EQ(Send(&shown, &session), SendingOutcome::Failed);
    EXPECT_EQ(shown.state, RunState::StoppedByError);
    const QString stopLine =
        QStringLiteral("E> The certificate of 127.0.0.1 could not be verified");
    EXPECT_EQ(session.filter(stopLine).size(), 1) << session.join('\n').toStdString();
    EXPECT_EQ(session.filter(QString::fromLatin1(fingerprint)).size(), 1);

    ASSERT_EQ(prompter.shown.size(), 1u);
    const auto& asked = prompter.shown[0];
    EXPECT_EQ(asked.icon, QMessageBox::Question);
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(asked.text.contains(QStringLiteral("mail server 127.0.0.1 could not be verified")))
        << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains(QString::fromLatin1(fingerprint)));
    EXPECT_TRUE(asked.text.contains(QStringLiteral("self-signed"), Qt::CaseInsensitive))
        << asked.text.toStdString();
    // One line per trusted certificate: the hex fingerprint, a space, the host name, a newline.
    EXPECT_EQ(Accepted(), fingerprint + " 127.0.0.1\n");
    EXPECT_EQ(Delivered(), 0);

    session.clear();
    EXPECT_EQ(Send(&shown, &session), SendingOutcome::Completed)
        << session.join('\n').toStdString();
    EXPECT_EQ(shown.counters.sentTo, 3);
    EXPECT_EQ(Delivered(), 3);
    EXPECT_EQ(prompter.shown.size(), 1u);  // nothing more to ask
}

TEST_F(SendingWindowCertificateTest, NoSavesNothingAndTheNextRunStopsAgain) {
    // One No for each of the two runs; each run asks once because nothing was saved.
    prompter.answers = {QMessageBox::No, QMessageBox::No};
    EXPECT_EQ(Send(), SendingOutcome::Failed);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(Accepted(), QByteArray("<none>"));

    ResultsInfo shown;
    EXPECT_EQ(Send(&shown), SendingOutcome::Failed);
    EXPECT_EQ(shown.state, RunState::StoppedByError);
    EXPECT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(Accepted(), QByteArray("<none>"));
    EXPECT_EQ(Delivered(), 0);
}

TEST_F(SendingWindowCertificateTest, ACertificateAcceptedForAnotherServerIsNotTrustedHere) {
    QFile f(folder + QStringLiteral("certificates.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The same fingerprint recorded for another host, so trust is checked per host and not by
    // fingerprint alone.
    f.write(fingerprint + " mail.example.test\n");
    f.close();
    prompter.answers = {QMessageBox::No};
    EXPECT_EQ(Send(), SendingOutcome::Failed);
    // The stored entry for the other host did not spare the question.
    EXPECT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(Delivered(), 0);
}

}  // namespace
