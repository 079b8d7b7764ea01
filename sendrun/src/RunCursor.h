// The group table as a send run walks it (private to the run's sources).
#pragma once

#include <string>

#include "groups/OpenTable.h"
#include "recbox/RecBox.h"
#include "sendrun/SendRun.h"

namespace sendrun {

// Records read through one mapping of the group table before it is opened
// again: pages of a mapped file count towards the program's resident memory
// until unmapped, so a long walk would otherwise hold the whole table.
constexpr int32_t kRemapEvery = 16384;

// The group table walked by the run: one RecBox, opened again every
// kRemapEvery records so the resident memory stays small.
class SendRun::Cursor {
    groups::OpenTable table_;  // closed with the cursor

  public:
    explicit Cursor(std::string path) : path_(std::move(path)) {}
    void Open() {
        table_.Open(path_);
        count_ = box.RecordCount();
    }
    int32_t Count() const { return count_; }
    void Place(int32_t n) {
        box.SetRecord(n);
        sinceOpen_ = 0;
    }
    void MoveFirst() { box.MoveFirst(); }
    void MoveNext() {
        if (++sinceOpen_ >= kRemapEvery) {
            const int32_t next = box.Record() + 1;
            table_.Close();
            table_.Open(path_);
            box.SetRecord(next);
            sinceOpen_ = 0;
            return;
        }
        box.MoveNext();
    }
    bool AtEnd() const { return box.Record() >= box.RecordCount() - 1; }
    bool Deleted() const { return box.Field("DELETED").ToDouble() != 0; }

    recbox::RecBox& box = *table_;

  private:
    std::string path_;
    int32_t count_ = 0;
    int32_t sinceOpen_ = 0;
};

}  // namespace sendrun
