// The rules by which the import reads its data: the probe of the first line
// (field count, sample values, address column, automatic delimiter), the
// splitting of a delimited line, the cleaning of a field, the match-up entries
// and the extraction of e-mail addresses from free text.
//
// All text here is UTF-8 bytes; delimiters, quotes and address characters are
// ASCII, so no rule ever splits a character.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/Delimiter.h"

namespace transfer::importer {

inline constexpr int kMaxFieldCount = 200;
inline constexpr int kMatchUpLists = 21;

// The first line of the import data, used only by the wizard's probes.
struct ProbeLine {
    bool present = false;
    bool fromFile = true;  // a file line counts a trailing empty field
    std::string text;
};

// The probe line of a file: its first record within the first 1,500 bytes,
// after decoding (see TextSource): the text up to the first line end (LF,
// CR LF or CR) that is not inside a double-quoted value. A file shorter than
// that without any line end is one line. Unreadable files give no probe line.
ProbeLine ProbeFile(const QString& path, const QString& encoding = {});
// The probe line of clipboard text: none when the text is blank, else its
// first record (the whole text when it has no line end outside quotes).
ProbeLine ProbeText(const QString& text);

// Number of fields of the probe line: pieces before each delimiter count
// (a double-quoted value counts once, whatever delimiters it holds); the rest
// after the last delimiter counts when it is not empty and something counted.
// A file line gets "~" appended first, so a trailing delimiter counts an empty
// last field. No delimiter outside quotes: 0.
int CountFields(const ProbeLine& probe, char delimiter);
// The trimmed value of field n of the probe line, or empty.
std::string ReturnField(const ProbeLine& probe, char delimiter, int n);
// The number of the first field holding both "@" and ".", or 0.
int FindAddress(const ProbeLine& probe, char delimiter);

// The automatic choice when Next leaves the source step.
struct FormatChoice {
    bool delimited = true;  // false: "All other File/Data formats"
    bool changed = false;   // count and delimiter were set
    int fieldCount = 0;     // when changed
    transfer::Delimiter delimiter = transfer::Delimiter::Comma;
};
FormatChoice ChooseFormat(const ProbeLine& probe);

// Splits one line into input fields 1..n (fields[0] is field 1); missing
// fields are empty. Unquoted values end at the next delimiter; a value that
// begins with a double quote runs to its closing quote (RFC 4180: it may hold
// delimiters and doubled quotes) and on to the next delimiter. After each
// delimiter the rest is trimmed of spaces, so runs of spaces are one
// separator with SPACES. Values come back as read (quotes kept). False, with
// no field set, when the line holds no delimiter.
bool LoadFields(std::string_view line, char delimiter, int n,
                std::vector<std::string_view>& fields);

// True when a value of the record that begins with a double quote is still
// open at the record's end: the record runs on across its line end (RFC 4180).
bool EndsInsideQuotes(std::string_view record, char delimiter);

// The value without its surrounding double quotes and spaces; inside a value
// that was quoted, doubled quotes become one.
std::string FieldCleaner(std::string_view value);
// The same into `out`, reusing its storage.
void FieldCleanerInto(std::string_view value, std::string& out);

// The text of a match-up entry: "(blank)", or "Input Field n" with four spaces
// and the sample in parentheses when the sample is not blank.
QString MatchUpEntry(int field, const std::string& sample);
// The input field number a match-up entry names; 0 for "(blank)" or text
// without a number.
int MatchUpFieldNumber(const QString& entry);
// fData: the value of the input field an entry names, "" for "(blank)".
std::string_view fData(const QString& entry, const std::vector<std::string_view>& fields);
inline std::string_view FieldValue(int field, const std::vector<std::string_view>& fields) {
    return field >= 1 && field <= int(fields.size()) ? fields[size_t(field - 1)]
                                                     : std::string_view();
}

// --- Address extraction -------------------------------------------------

// Judges one candidate (the "@" with the address characters around it):
// true when it may be an address.
bool JudgeCandidate(std::string_view candidate);

// Finds every "@" in a stream of text blocks and hands each candidate to the
// sink, judged. Text is carried from one block to the next, so an address is
// never cut in two by a block boundary. The local part takes letters, digits
// and ". _ % + -", the domain letters, digits, ". - _"; punctuation that
// starts the local part or ends the domain (a sentence's full stop, "--"
// before an address) is left out.
class AddressScanner {
  public:
    using Sink = std::function<bool(std::string_view candidate, bool legal)>;
    // The sink returns false to stop the scan (error or stop request).
    explicit AddressScanner(Sink sink) : sink_(std::move(sink)) {}
    // Scans one block; false when the sink stopped the scan.
    bool Feed(std::string_view block);
    // Scans what was carried over; call once after the last block.
    bool Finish();

  private:
    bool Scan(bool final);
    Sink sink_;
    std::string text_;
    bool skipRun_ = false;  // the start of the text continues an overlong run
};

// Candidates longer than this are cut off while waiting for the next block;
// they are far past any field's width and always illegal.
inline constexpr size_t kMaxCandidateCarry = 512;

}  // namespace transfer::importer
