// A mailbox held in memory: for tests and for the screenshot tool, which run
// the real check over messages they make.
#pragma once

#include <QByteArray>
#include <QList>

#include "bounces/BounceRun.h"

namespace bounces {

class MemoryMailbox : public Mailbox {
  public:
    QList<QByteArray> messages;
    QList<int> deleted;      // the numbers Delete was called with, in order
    bool finished = false;   // Finish was called
    int failRetrieveAt = 0;  // a message number whose Retrieve fails (0: none)

    int Count() const override { return int(messages.size()); }
    qint64 Size(int n) const override { return messages.value(n - 1).size(); }
    bool Retrieve(int n, QByteArray* m, QString* error) override {
        if (n == failRetrieveAt) {
            *error = QStringLiteral("connection lost");
            return false;
        }
        *m = messages.value(n - 1);
        return true;
    }
    bool Delete(int n, QString*) override {
        deleted << n;
        return true;
    }
    bool Finish(QString*) override {
        finished = true;
        return true;
    }
};

}  // namespace bounces
