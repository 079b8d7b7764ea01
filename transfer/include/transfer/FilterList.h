// Filter lists: the rule texts in order, and the two filter list file kinds
// (".fkf" for import and export, ".gsf" for send filters), which share one
// format: one rule per line, every line ended by CR LF, nothing else, UTF-8
// without a byte-order mark.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace transfer {

// An ordered list of rule texts. add() refuses a text the list already holds;
// assign() (used when a file is opened) takes the texts as they are.
class FilterList {
  public:
    FilterList() = default;
    explicit FilterList(QStringList rules) : rules_(std::move(rules)) {}

    const QStringList& Rules() const { return rules_; }
    int Size() const { return int(rules_.size()); }
    bool IsEmpty() const { return rules_.isEmpty(); }
    const QString& At(int i) const { return rules_.at(i); }

    // True when some entry other than the one at `except` has exactly this text.
    bool Contains(const QString& rule, int except = -1) const;
    // Appends the rule at the end; false (list unchanged) for a duplicate text.
    bool Add(const QString& rule);
    // Removes the entry at i; out of range does nothing.
    void RemoveAt(int i);
    // Swaps entry i with its upper/lower neighbour. Returns the entry's new
    // index, or i itself when nothing moved (an end, or out of range).
    int MoveUp(int i);
    int MoveDown(int i);
    void Assign(QStringList rules) { rules_ = std::move(rules); }
    void Clear() { rules_.clear(); }

    friend bool operator==(const FilterList&, const FilterList&) = default;

  private:
    QStringList rules_;
};

enum class FilterFileKind {
    ImportExport,  // ".fkf", kept by the import wizard
    Send,          // ".gsf", kept by the send preparation
};

// "fkf" or "gsf".
QString FilterFileExtension(FilterFileKind kind);

// The rule lines of a filter list file's bytes. Accepts CR LF, LF and CR line
// ends, drops a UTF-8 byte-order mark, leaves out lines that are empty or hold
// only blanks, and keeps every other line as it is (no duplicate test). Bytes
// that are not valid UTF-8 are read as Latin-1, so lists written in a
// single-byte code page still open.
QStringList ParseFilterListFile(const QByteArray& bytes);

// The bytes of a filter list file: each rule, CR LF, in list order.
QByteArray SerializeFilterList(const QStringList& rules);

// Reads a filter list file. False with a readable reason in *error when the
// file cannot be opened or read.
bool ReadFilterListFile(const QString& path, QStringList* rules, QString* error);

// Writes a filter list file: the bytes go to a new file beside the target,
// which then replaces the target in one rename, so a failure (a full disk)
// leaves any earlier file whole. Refuses an existing file that is read-only.
// False with a readable reason in *error on failure.
bool WriteFilterListFile(const QString& path, const QStringList& rules, QString* error);

}  // namespace transfer
