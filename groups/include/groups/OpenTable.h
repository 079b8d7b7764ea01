// A table of the record engine held open for a scope: opened for reading,
// for change or as a new table, and closed on every way out of the scope, an
// exception included. (A RecBox that goes without StopDb lets its table go
// but not its lock: a table it changed stays locked against other programs
// while another RecBox of this process still reads it.) Close() at the end of
// the work reports a failure to close (the engine's error, thrown); every
// other way out closes quietly.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "recbox/RecBox.h"

namespace groups {

class OpenTable {
  public:
    // Writes a new, empty table at a path and leaves it closed
    // (layout::CreateGroupTable, or StartCreate, AddField... and CreateDb).
    using Creator = std::function<void(recbox::RecBox&, const std::string&)>;

    // No table yet: Open or Create gives it one. The engine is there for the
    // work that comes first (a sort, a create list).
    OpenTable() = default;
    // Opens the table at `path` (an engine path, see EnginePath): Read shares
    // it with other readers, Write locks it for change.
    explicit OpenTable(std::string_view path, recbox::Access access = recbox::Access::Read) {
        Open(path, access);
    }
    ~OpenTable() { CloseQuietly(); }
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;

    void Open(std::string_view path, recbox::Access access = recbox::Access::Read) {
        db_.StartDb(path, access);
    }
    // Writes the new table with `create`, then opens it.
    void Create(const std::string& path, const Creator& create,
                recbox::Access access = recbox::Access::Read) {
        create(db_, path);
        db_.StartDb(path, access);
    }
    // Closes the table. Throws the engine's error for the caller to report
    // (52 when no table is open).
    void Close() { db_.StopDb(); }
    // Closes the table if one is open; never fails (see OpenTable.cpp).
    void CloseQuietly() noexcept;
    bool IsOpen() const { return db_.DBOpen(); }

    recbox::RecBox& operator*() { return db_; }
    recbox::RecBox* operator->() { return &db_; }
    const recbox::RecBox& operator*() const { return db_; }
    const recbox::RecBox* operator->() const { return &db_; }

  private:
    recbox::RecBox db_;
};

}  // namespace groups
