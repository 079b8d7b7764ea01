/*
 * Stores named data items in slots numbered from 1. byName_ maps a name's key to its slot, and
 * firstFree_ points at where to look for a free slot. Each item keeps the handle that created it,
 * so Clear removes one owner's items. Read-only items refuse writes by name and by index.
 */
#include "glue/FlockData.h"

#include "glue/Constants.h"

namespace glue {

void FlockData::Clear(std::int32_t handle) {
    for (size_t i = 0; i < items_.size(); ++i) {
        Item& it = items_[i];
        if (it.free || it.owner != handle) continue;
        byName_.remove(Key(it.name));
        it = Item{};
        firstFree_ = std::min(firstFree_, int(i) + 1);
    }
    Trim();
}

void FlockData::Trim() {
    while (!items_.empty() && items_.back().free) items_.pop_back();
    if (firstFree_ > int(items_.size()) + 1) firstFree_ = int(items_.size()) + 1;
}

// A result of 0 means the name is unknown, since indexes start at 1.
int FlockData::GetIndex(const QString& name) const {
    return byName_.value(Key(name), 0);
}

// Tells an index outside 1..size apart from one whose slot was freed.
FlockData::Error FlockData::Check(int index) const {
    if (index < 1 || index > int(items_.size())) return flSHErrIndexOutofRange;
    if (items_[size_t(index - 1)].free) return flSHErrItemNotFound;
    return 0;
}

const FlockData::Item* FlockData::ItemAt(int index) const {
    return index >= 1 && index <= int(items_.size()) ? &items_[size_t(index - 1)] : nullptr;
}

FlockData::Error FlockData::GetData(const QString& name, QVariant& data) const {
    const int i = GetIndex(name);
    if (i == 0) return flSHErrItemNotFound;
    data = items_[size_t(i - 1)].data;
    return 0;
}

FlockData::Error FlockData::GetDataByIndex(int index, QVariant& data) const {
    if (const Error e = Check(index)) return e;
    data = items_[size_t(index - 1)].data;
    return 0;
}

int FlockData::PutData(const QString& name, const QVariant& data, std::int32_t handle,
                       Error& error) {
    error = 0;
    // An existing name keeps its index and its owner, and only its stored name and data change.
    if (const int i = GetIndex(name)) {
        Item& it = items_[size_t(i - 1)];
        if (it.readOnly) return error = flSHErrItemIsReadOnly, 0;
        it.name = name;
        it.data = data;
        return i;
    }
    while (firstFree_ <= int(items_.size()) && !items_[size_t(firstFree_ - 1)].free) ++firstFree_;
    if (firstFree_ > int(items_.size())) items_.emplace_back();
    const int i = firstFree_++;
    items_[size_t(i - 1)] = Item{false, name, data, handle, false};
    byName_.insert(Key(name), i);
    return i;
}

// The handle is ignored, so the slot's owner stays the same.
int FlockData::PutDataByIndex(int index, const QVariant& data, std::int32_t, Error& error) {
    error = Check(index);
    if (error) return 0;
    Item& it = items_[size_t(index - 1)];
    if (it.readOnly) return error = flSHErrItemIsReadOnly, 0;
    it.data = data;
    return index;
}

int FlockData::SetReadOnly(const QString& name, bool flag, Error& error) {
    error = 0;
    const int i = GetIndex(name);
    if (i == 0) return error = flSHErrItemNotFound, 0;
    items_[size_t(i - 1)].readOnly = flag;
    return i;
}

int FlockData::SetReadOnlyByIndex(int index, bool flag, Error& error) {
    error = Check(index);
    if (error) return 0;
    items_[size_t(index - 1)].readOnly = flag;
    return index;
}

void FlockData::ForEachData(const std::function<void(QVariant&)>& fn) {
    for (Item& it : items_)
        if (!it.free) fn(it.data);
}

}  // namespace glue
