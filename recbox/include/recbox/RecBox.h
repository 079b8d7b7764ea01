// RecBox: the record engine. One RecBox is one cursor over one table file at a
// time (see recbox/FORMAT.md for the bytes on disk). Every field read and write
// reaches the file at once, so several RecBox objects on the same table see
// each other's writes. Not thread-safe: use one object from one thread.
//
// Every failure throws RecBoxError carrying the error number, the source
// "RecBox" and a description.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recbox/Errors.h"
#include "recbox/Export.h"
#include "recbox/Value.h"

namespace recbox {

// Field type codes stored in a descriptor.
enum FieldKind : int16_t {
    kText = 0,
    kShort = 1,
    kLong = 2,
    kSingle = 3,
    kDouble = 4,
    kCurrency = 5,
    kDate = 6,
    kByte = 7,
    kEmpty8 = 8,
    kEmpty9 = 9,
};

// One field of a table: its name (upper case once a table is open, as given
// while collecting for CreateDb), type code, width in bytes and offset within
// the record.
struct Fieldtype {
    std::string Name;
    int16_t Fieldtype = 0;
    int16_t Length = 0;
    int32_t Offset = 0;
};

// A plain holder the engine itself never uses; kept for callers that pass
// values around with an index and a variation.
struct clsIndex {
    Value Data;
    int32_t Index = 0;
    int32_t Variation = 0;
};

// What an opener means to do with a table, for the lock between processes:
// readers (a send run, an export) share the table, a writer has it alone.
enum class Access : int8_t { Read, Write };

class RECBOX_API RecBox {
  public:
    RecBox();
    ~RecBox();  // closes the table if one is open
    RecBox(const RecBox&) = delete;
    RecBox& operator=(const RecBox&) = delete;

    // --- plain state; the caller may read and overwrite these -----------
    bool NoMatch() const;
    void SetNoMatch(bool v);
    bool DBOpen() const;
    void SetDBOpen(bool v);
    bool Deleted() const;
    void SetDeleted(bool v);
    bool EOF_() const;  // the cursor is on the last record (or there are none)
    void SetEOF(bool v);
    bool BOF() const;  // the cursor is on record 0
    void SetBOF(bool v);

    // --- progress reporting for CompactDB and SortDB ------------------------
    bool ShowProgress() const;
    void SetShowProgress(bool v);
    int32_t ProgressTop() const;
    void SetProgressTop(int32_t v);
    int32_t ProgressLeft() const;
    void SetProgressLeft(int32_t v);
    const std::string& Message() const;
    void SetMessage(std::string v);
    // Sets ProgressLeft, ProgressTop, Message and ShowProgress in one call.
    void SetProgressBar(int32_t left, int32_t top, std::string text, bool visible);
    // The ProgressChange event: called synchronously with a percentage
    // (0..100) during CompactDB and SortDB. An empty function disables it.
    void SetProgressChange(std::function<void(int16_t)> handler);

    // --- files ---------------------------------------------------------------
    // Folder lookup: "W"/"WIN"/"WINDOW"/"WINDOWS" and "S"/"SYS"/"SYSTEM" (any
    // case) give a system folder ending in "/"; anything else comes back as is.
    std::string Path(std::string_view x) const;
    // True when an ordinary file of that name exists ("*" and "?" match as a
    // directory listing would).
    bool FileExists(std::string_view temp) const;
    // The name given to the last StartDb or CreateDb, trimmed; empty when closed.
    const std::string& DatabaseName() const;

    // --- creating a table ----------------------------------------------------
    // Begins a new create list holding only "DELETED". Error 55 while open.
    void StartCreate();
    // Appends a field to the create list. Errors: 60001 without StartCreate,
    // 24 for a type outside 0..9, 457 for a name already in the list.
    void AddField(std::string_view fname, int16_t ftype, int16_t flength = 0);
    // Writes a new empty table file from the create list. Error 58 when a file
    // of that name exists. Does not open the table.
    bool CreateDb(std::string_view DbName);

    // --- locking between processes --------------------------------------------
    // Every open table holds an advisory lock that other processes honour:
    // shared for Access::Read, exclusive for Access::Write and for CompactDB,
    // SortDB and KillDB. A table opened for reading takes the exclusive lock
    // at its first write (AddNew, AppendRows, Delete, SetField) without
    // waiting. RecBox objects of one process never block each other.
    //
    // Process-wide: how a lock held by another process is met. Without a
    // notice (the default, for windows) the member fails at once with error
    // 55; with one (for terminal tools) it is called once with the table's
    // name and the member waits until the other process lets go. A table that
    // another process replaced or removed meanwhile is opened afresh, so no
    // write lands in a file that is no longer the table.
    static void SetLockWaitNotice(std::function<void(const std::string&)> notice);

    // --- opening and closing -------------------------------------------------
    // Opens a table for reading (see Access). Errors: 55 when open already or
    // locked by another process, 321 for a file that is not a table or whose
    // header is damaged, 457 for a header with two equal field names, and
    // file-system errors.
    bool StartDb(std::string_view DbName);
    // The same for the given access.
    bool StartDb(std::string_view DbName, Access access);
    // Closes the table. Error 52 when none is open.
    void StopDb();

    // --- whole-table operations (the instance must be closed: error 55) ------
    // Deletes a table file after checking it is one (error 321 otherwise).
    // Error 55 too when any other RecBox of this process has the table open.
    bool KillDB(std::string_view Db);
    // Rewrites a table without its deleted records, in file order. Error 11
    // on a table without records. The new table goes to a uniquely named
    // scratch file in the table's folder, is flushed to disk and renamed over
    // the table: a failure leaves the old table, a crash the old or the new
    // one, whole. Error 55 too when any other RecBox of this process has the
    // table open. ProgressChange gets each new whole percentage.
    bool CompactDB(std::string_view DbName);
    // Rewrites a table in ascending order of one field, leaving out deleted
    // records: text by the locale's collation without regard to case, dates
    // by calendar day, numbers by value; equal keys keep their file order.
    // Same guarantees and errors as CompactDB, plus 93. ProgressChange runs
    // up to 50 while the keys of a text field are collected (none for other
    // fields).
    bool SortDB(std::string_view DbName, std::string_view FieldName);

    // For a table whose header is damaged (StartDb refuses it): rewrites
    // DbName with the header of TemplateDb, a sound table of the same fields
    // and widths, followed by DbName's bytes from the template's header length
    // on, unchanged. Same scratch file, locking and guarantees as CompactDB;
    // the caller checks that the records read sensibly afterwards. Errors: 55
    // as CompactDB, 321 when the template is not a table or DbName is shorter
    // than its header, file-system errors.
    bool ReplaceHeader(std::string_view DbName, std::string_view TemplateDb);

    // --- records -------------------------------------------------------------
    // Appends a new record of spaces with its deletion flag 0 at H + N x R
    // (over a torn last record, if any) and moves to it. Refuses (error 7)
    // when the table would grow past 2 GiB.
    void AddNew();
    // For bulk loads: appends one new record per row with a single write and
    // moves to the last of them. Cell i of a row is stored in the field at
    // positions[i] (counted from 1, as for FieldName) as SetField would store
    // that text; empty cells and cells of position 0 are left blank, and a
    // "1" for position 1 ("DELETED") marks the record deleted. Every row is
    // converted before anything is written, so a failed conversion (13, 6)
    // adds no record. Otherwise the errors of AddNew.
    void AppendRows(std::span<const std::vector<std::string>> rows,
                    const std::vector<int>& positions);
    // Marks the current record deleted.
    void Delete();
    int32_t RecordCount() const;  // records, deleted ones included
    int32_t RecordLength() const;
    int32_t Record() const;     // current record number, from 0
    void SetRecord(int32_t n);  // ignored when n is outside 0..N-1

    void MoveFirst();
    void MoveLast();
    void MoveNext();      // error 22 on the last record
    void MovePrevious();  // error 62 on record 0

    // Reads one field of the current record (name trimmed, any case). Text
    // comes back trimmed. Error 93 for an unknown name, 62 when the table has
    // no records.
    Value Field(std::string_view Name) const;
    // Writes one field of the current record: text is trimmed, cut to the
    // width on a character boundary and padded with spaces; other values are
    // converted to the field's kind (13 when they can't be, 6 when out of
    // range; the field is then left as it was).
    void SetField(std::string_view Name, const Value& value);

    // The same by position counted from 1 ("DELETED" is 1), skipping the
    // name lookup; error 9 for a position out of range.
    Value Field(int position) const;
    void SetField(int position, const Value& value);

    // The text of a text field (by position counted from 1) of the current
    // record, trimmed, without a copy: for loops that read many records. The
    // view stays valid until the cursor moves or the table closes. Error 13
    // for a field that is not text, 9 for a position out of range, 62 when the
    // table has no records.
    std::string_view Text(int position) const;

    // --- fields --------------------------------------------------------------
    // Number of fields, the deletion flag included; on a closed instance the
    // size of the create list (0 when there is none).
    int16_t FieldCount() const;
    // By name (any case) or by position counted from 1 ("DELETED" is 1).
    int16_t FieldLength(std::string_view FieldNm) const;
    int16_t FieldLength(int position) const;
    std::string FieldName(std::string_view FieldNm) const;
    std::string FieldName(int position) const;
    int16_t FieldType(std::string_view FieldNm) const;
    int16_t FieldType(int position) const;
    // The open table's field list, "DELETED" first.
    const std::vector<recbox::Fieldtype>& Fields() const;

    // --- searching -----------------------------------------------------------
    // Comparison keywords: "=", "<>", "><", "<", ">", "<=", "=<", ">=", "=>",
    // "HASLIKE"/"HAS", "STARTSLIKE"/"STARTS", "ENDSLIKE"/"ENDS",
    // "STARTGREATER"/"STARTG", "STARTLESS"/"STARTL", "ENDGREATER"/"ENDG",
    // "ENDLESS"/"ENDL"; anything else is error 12. Text compares without
    // regard to case or surrounding spaces.
    bool FindFirst(std::string_view FieldName, std::string_view Comparison, const Value& SearchFor);
    bool FindNext();
    bool FindPrevious();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace recbox
