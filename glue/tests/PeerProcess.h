// Test support: glue programs in their own processes (the C++ peer or the Python peer),
// driven by command lines, and a private broker folder per test.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QJsonObject& o, std::ostream* os) {
    *os << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QJsonValue& v, std::ostream* os) {
    *os << QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

namespace glue::testing {

enum class Lang { Cpp, Python };

class PeerProcess {
  public:
    explicit PeerProcess(Lang lang);
    ~PeerProcess();
    // Sends one command ("A StartServer [\"cfk3\"]") and returns its answer.
    QJsonObject operator()(const QString& line);
    // The messages handlers have printed so far, oldest first; clears the list.
    QList<QJsonObject> TakeEvents();
    void Kill();
    Lang Language() const { return lang_; }

  private:
    QJsonObject ReadAnswer();
    Lang lang_;
    QProcess proc_;
    QList<QJsonObject> events_;
};

// A fresh runtime folder (so a fresh broker) for each test.
class GlueFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the broker with extra options and waits until it listens.
    void StartBroker(const QStringList& options);
    QString SocketPath() const;
    // True when the broker's socket is gone within `ms`.
    bool BrokerEnds(int ms = 5000) const;

    testkit::ScratchFolder runtime;
    QProcess broker;
};

QString LangName(Lang l);

// The result of an answer that must not be an error.
inline QJsonValue R(const QJsonObject& answer) {
    EXPECT_FALSE(answer.contains("e")) << answer["d"].toString().toStdString();
    return answer["r"];
}

}  // namespace glue::testing
