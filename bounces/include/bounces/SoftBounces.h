// The soft-bounce record "soft-bounces.csv" in the data folder: per address,
// how many checks in a row brought a new soft bounce for it and which bounce
// messages were counted (so a message read again in a later check, because
// it was not deleted, counts once).
//   Address,Runs,Counted
// A check that brings new soft bounces counts one run for each address among
// them and starts afresh every other address in the record; a check without
// new soft bounces changes nothing.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace bounces {

class SoftBounces {
  public:
    // A missing file is an empty record. False with `error` for a file that
    // is there but cannot be read.
    bool Load(const QString& path, QString* error);
    bool Save(const QString& path, QString* error) const;

    // True when the bounce message `key` was already counted for `address`.
    bool Counted(const QString& address, const QString& key) const;
    // Closes a check: `fresh` maps each address with new soft bounces to the
    // keys of those messages. Returns the runs in a row per address of `fresh`.
    QHash<QString, int> CloseCheck(const QHash<QString, QStringList>& fresh);
    // Takes an address out of the record (once it is excluded).
    void Forget(const QString& address) { entries_.remove(address); }
    int Runs(const QString& address) const { return entries_.value(address).runs; }

  private:
    struct Entry {
        int runs = 0;
        QStringList counted;  // the latest keys, at most a few
    };
    QHash<QString, Entry> entries_;
};

}  // namespace bounces
