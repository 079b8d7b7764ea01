// FlockData: the item store of one glue server. Items are numbered from 1, keep their
// number for life, and are found by name without regard to letter case.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

namespace glue {

class FlockData {
  public:
    struct Item {
        bool free = true;
        QString name;  // as last written
        QVariant data;
        std::int32_t owner = 0;  // the handle recorded at creation
        bool readOnly = false;
    };

    // What a store call met; 0 for none, else one of the flSHErr numbers.
    using Error = std::int32_t;

    // The events object attached to the store (an object number of the broker, 0 = none).
    std::uint32_t FlockEvents() const { return events_; }
    void SetFlockEvents(std::uint32_t events) { events_ = events; }

    // Removes every item whose owner is `handle`, then trims trailing free items.
    void Clear(std::int32_t handle);
    // The number of the live item named `name`, else 0.
    int GetIndex(const QString& name) const;
    // Copies the item's data; flSHErrItemNotFound when no live item has that name.
    Error GetData(const QString& name, QVariant& data) const;
    // flSHErrIndexOutofRange outside 1..size, flSHErrItemNotFound for a free item.
    Error GetDataByIndex(int index, QVariant& data) const;
    // Replaces the named item's data and name (its owner stays) or creates the item with
    // `handle` as owner. Returns the item's number; 0 and `error` set when it is read only.
    int PutData(const QString& name, const QVariant& data, std::int32_t handle, Error& error);
    // Replaces the data of item `index`; returns the index, or 0 with `error` set.
    int PutDataByIndex(int index, const QVariant& data, std::int32_t handle, Error& error);
    // Sets or clears the read-only flag; returns the item's number, 0 with `error` set.
    int SetReadOnly(const QString& name, bool flag, Error& error);
    int SetReadOnlyByIndex(int index, bool flag, Error& error);

    // Store size (live and free items) and one item, 1-based.
    int Size() const { return int(items_.size()); }
    const Item* ItemAt(int index) const;
    // Calls `fn` on every live item's data (to drop references of a departed program).
    void ForEachData(const std::function<void(QVariant&)>& fn);

  private:
    static QString Key(const QString& name) { return name.toCaseFolded(); }
    Error Check(int index) const;
    void Trim();

    std::vector<Item> items_;
    QHash<QString, int> byName_;  // case-folded name -> item number of a live item
    int firstFree_ = 1;           // no free item below this number
    std::uint32_t events_ = 0;
};

}  // namespace glue
