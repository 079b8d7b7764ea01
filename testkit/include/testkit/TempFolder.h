// A temporary data folder for one test, removed with everything in it when
// the test ends.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include "testkit/ScratchFolder.h"

namespace testkit {

// Writes bytes to path, replacing the file; fails the test when it can't.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

// The whole file; empty when it can't be read.
inline QByteArray FileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The fixture: a fresh folder per test. With SetsHome(), FLOCKPOST_HOME names
// it while the test runs (for programs and code that find the data folder
// themselves) and is restored afterwards.
class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.IsValid()); }
    void TearDown() override {
        if (!homeSet_) return;
        if (hadHome_)
            qputenv("FLOCKPOST_HOME", oldHome_);
        else
            qunsetenv("FLOCKPOST_HOME");
    }

    // Sets FLOCKPOST_HOME to the folder until the test ends.
    void SetsHome() {
        if (!homeSet_) {
            hadHome_ = qEnvironmentVariableIsSet("FLOCKPOST_HOME");
            oldHome_ = qgetenv("FLOCKPOST_HOME");
            homeSet_ = true;
        }
        qputenv("FLOCKPOST_HOME", QFile::encodeName(dir_.Dir()));
    }

    // The folder without a trailing "/".
    QString Dir() const { return dir_.Dir(); }
    // The folder with one trailing "/", as the program addresses its data folder.
    QString Folder() const { return dir_.Folder(); }
    // folder() + name
    QString Path(const QString& name) const { return dir_.Path(name); }

  private:
    ScratchFolder dir_;
    bool homeSet_ = false;
    bool hadHome_ = false;
    QByteArray oldHome_;
};

}  // namespace testkit
