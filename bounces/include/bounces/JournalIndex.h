// Which group a returned message went to: the delivery journals of the log
// folder ("delivery.csv" and its dated copies) map each Message-ID to the
// group and addresses it was sent to.
#pragma once

#include <QHash>
#include <QString>

namespace bounces {

class JournalIndex {
  public:
    // Reads every journal of `logFolder`; unreadable ones are passed over.
    void Load(const QString& logFolder);
    // The group of the message `messageId` ("<...>") sent to `address`
    // (preferred) or to anyone; "" when no journal lists it.
    QString GroupOf(const QString& messageId, const QString& address) const;
    int Journals() const { return journals_; }

  private:
    QHash<QString, QString> byIdAndAddress_;  // "<id>\n" + lower address -> group
    QHash<QString, QString> byId_;            // "<id>" -> group
    int journals_ = 0;
};

}  // namespace bounces
