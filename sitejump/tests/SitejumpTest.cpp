// The sitejump program run as the desktop would run it, with stand-ins for
// xdg-open and the browser on PATH that write down what they were asked to
// open.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include "testkit/TempFolder.h"

namespace {

struct Case {
    const char* label;
    QStringList args;     // "@" stands for the case's folder
    bool withXdgOpen;     // the xdg-open stand-in is on PATH
    const char* browser;  // $BROWSER ("" unset); "@" stands for the folder
    int exitCode;
    QStringList opened;  // what the stand-in must have received (empty: nothing)
    const char* error;   // part of the message on stderr ("" for none)
};

class SitejumpTest : public testkit::TempFolder {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempFolder::SetUp());
        folder_ = Dir();
        QDir(folder_).mkpath(QStringLiteral("bin"));
        QDir(folder_).mkpath(QStringLiteral("empty"));
        QDir(folder_).mkpath(QStringLiteral("Old Letters"));
        // The stand-ins: one argument per line, written whole, then renamed
        // into place so the test never reads half a record.
        const QByteArray recorder =
            "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$SITEJUMP_RECORD.part\"\n"
            "/bin/mv \"$SITEJUMP_RECORD.part\" \"$SITEJUMP_RECORD\"\n";
        Write("bin/xdg-open", recorder, true);
        Write("browser-standin", recorder, true);
        Write("My Report.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
        Write("notes.txt", "plain notes\n");
        Write("evil.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'touch pwned'\n");
        Write("Launch.DESKTOP", "[Desktop Entry]\nType=Application\nExec=true\n");
        Write("tool", "just text, but marked executable\n", true);
        Write("run.sh", "#!/bin/sh\ntouch pwned\n");
        Write("setup.py", "print('hello')\n");
        QFile::copy(QStringLiteral("/bin/true"), Path("copied-program"));
        QFile::setPermissions(Path("copied-program"), QFile::ReadOwner | QFile::WriteOwner);
    }

    QString Path(const QString& name) const { return folder_ + u'/' + name; }

    void Write(const QString& name, const QByteArray& bytes, bool executable = false) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) p |= QFile::ExeOwner;
        f.setPermissions(p);
    }

    QString Fill(QString s) const { return s.replace(u'@', folder_); }

    // Waits for the stand-in's record (it runs detached) and returns its lines
    // after the program name; empty when nothing was started.
    QStringList Recorded(const QString& record, bool expectSomething) {
        QElapsedTimer t;
        t.start();
        while (expectSomething && !QFile::exists(record) && t.elapsed() < 10000)
            QThread::msleep(20);
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        lines.removeLast();  // after the final line break
        return lines;
    }

    QString folder_;
};

TEST_F(SitejumpTest, OpensAddressesAndDocumentsAndRefusesWhatWouldRun) {
    const Case cases[] = {
        {"no command line", {}, true, "", 0, {}, ""},
        {"web address",
         {"https://example.org/a?b=1&c=2"},
         true,
         "",
         0,
         {"xdg-open", "https://example.org/a?b=1&c=2"},
         ""},
        {"scheme in capitals",
         {"HTTP://Example.org/"},
         true,
         "",
         0,
         {"xdg-open", "HTTP://Example.org/"},
         ""},
        {"mail address split by spaces",
         {"mailto:ann@example.org?subject=Hi", "there"},
         true,
         "",
         0,
         {"xdg-open", "mailto:ann@example.org?subject=Hi there"},
         ""},
        {"www without scheme",
         {"www.example.org/news"},
         true,
         "",
         0,
         {"xdg-open", "http://www.example.org/news"},
         ""},
        {"document path with spaces, unquoted",
         {"@/My", "Report.pdf"},
         true,
         "",
         0,
         {"xdg-open", "@/My Report.pdf"},
         ""},
        {"document path with spaces, quoted",
         {"@/My Report.pdf"},
         true,
         "",
         0,
         {"xdg-open", "@/My Report.pdf"},
         ""},
        {"relative document", {"notes.txt"}, true, "", 0, {"xdg-open", "@/notes.txt"}, ""},
        {"file address", {"file://@/notes.txt"}, true, "", 0, {"xdg-open", "@/notes.txt"}, ""},
        {"folder", {"@/Old Letters"}, true, "", 0, {"xdg-open", "@/Old Letters"}, ""},
        {"missing document", {"@/gone.pdf"}, true, "", 2, {}, "there is no such file or folder"},
        {"missing file address",
         {"file://@/gone.pdf"},
         true,
         "",
         2,
         {},
         "there is no such file or folder"},
        {"desktop launcher", {"@/evil.desktop"}, true, "", 3, {}, "desktop launcher"},
        {"launcher, capitals, as file address",
         {"file://@/Launch.DESKTOP"},
         true,
         "",
         3,
         {},
         "desktop launcher"},
        {"executable file", {"@/tool"}, true, "", 3, {}, "it is a program"},
        {"program without execute permission",
         {"@/copied-program"},
         true,
         "",
         3,
         {},
         "it is a program"},
        {"script by its first line", {"@/run.sh"}, true, "", 3, {}, "it is a script"},
        {"script by its name", {"@/setup.py"}, true, "", 3, {}, "it is a script"},
        {"other address kind",
         {"ftp://example.org/file"},
         true,
         "",
         3,
         {},
         "\"ftp:\" addresses are not opened"},
        {"script address", {"javascript:alert(1)"}, true, "", 3, {}, "\"javascript:\" addresses"},
        {"browser when there is no xdg-open",
         {"https://example.org/"},
         false,
         "@/browser-standin --new-tab %s",
         0,
         {"@/browser-standin", "--new-tab", "https://example.org/"},
         ""},
        {"browser gets no documents",
         {"@/notes.txt"},
         false,
         "@/browser-standin",
         1,
         {},
         "no desktop opener"},
        {"nothing to open with", {"https://example.org/"}, false, "", 1, {}, "no desktop opener"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString record = Path("record");
        QFile::remove(record);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without the stand-in PATH holds only an empty folder, so that an xdg-open
        // of the machine can't answer either.
        const QString path = c.withXdgOpen ? Path("bin") : Path("empty");
        env.insert("PATH", path);
        env.insert("SITEJUMP_RECORD", record);
        env.remove("BROWSER");
        if (*c.browser) env.insert("BROWSER", Fill(c.browser));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder_);
        QStringList args;
        for (const QString& a : c.args) args << Fill(a);
        p.start(SITEJUMP_PROGRAM, args);
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode) << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        if (*c.error) {
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.error))) << err.toStdString();
        } else {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        }
        QStringList expected;
        for (const QString& e : c.opened) expected << Fill(e);
        QStringList got = Recorded(record, !expected.isEmpty());
        if (!got.isEmpty())
            got.front() = QFileInfo(got.front()).fileName() == "xdg-open"
                              ? QStringLiteral("xdg-open")
                              : got.front();
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(QFile::exists(Path("pwned")));
    }
}

}  // namespace
