/*
 * Splits delimited import records into fields and finds email addresses in free text. The probe
 * functions take the first record, from clipboard text or from the first 1,500 bytes of a file, to
 * count fields, pick a delimiter or find the address field; LoadFields and FieldCleanerInto then
 * split and clean each record during the import. A delimiter inside a value that begins with a
 * double quote does not split it, and doubled quotes stand for one. AddressScanner buffers blocks
 * of text and hands each candidate around an "@", with JudgeCandidate's verdict, to its sink.
 */
#include "transfer/importer/Parsing.h"

#include "core/AddressChars.h"

#include <QRegularExpression>

#include "transfer/importer/TextSource.h"

namespace transfer::importer {

namespace {

constexpr char kQuote = '"';

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string_view TrimLeftSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// The end of a quoted value that starts at s[0] == '"': the index just after
// its closing quote, or npos when it is never closed. Doubled quotes are part
// of the value.
size_t ClosingQuote(std::string_view s) {
    // Starts at 1 past the opening quote; in "a""b",c written with its quotes, the doubled pair is
    // skipped and the result is 6, just after the closing quote.
    size_t i = 1;
    while (i < s.size()) {
        if (s[i] == kQuote) {
            if (i + 1 < s.size() && s[i + 1] == kQuote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return std::string_view::npos;
}

// The first delimiter of s outside a value that begins (after spaces) with a
// double quote; npos when none.
size_t NextDelimiter(std::string_view s, char delimiter) {
    size_t start = 0;
    const std::string_view lead = TrimLeftSpaces(s);
    // A quote used as the delimiter turns quote handling off. Only a value that starts with a
    // quote (after blanks) is protected, and an unclosed one means no delimiter is found.
    if (!lead.empty() && lead.front() == kQuote && delimiter != kQuote) {
        const size_t offset = s.size() - lead.size();
        const size_t close = ClosingQuote(lead);
        if (close == std::string_view::npos) return std::string_view::npos;
        // The search resumes after the closing quote, so delimiters inside the value are passed
        // over.
        start = offset + close;
    }
    return s.find(delimiter, start);
}

// The probe walk: pieces before each delimiter and the rest after the last.
struct Pieces {
    std::vector<std::string_view> pieces;  // trimmed
    std::string_view rest;
};

// Example: "a, b ,c" with ',' gives pieces "a" and "b" and rest "c"; rest is not trimmed.
Pieces Walk(std::string_view line, char delimiter) {
    Pieces p;
    std::string_view rest = line;
    for (;;) {
        const size_t at = NextDelimiter(rest, delimiter);
        if (at == std::string_view::npos) break;
        p.pieces.push_back(TrimSpaces(rest.substr(0, at)));
        rest.remove_prefix(at + 1);
    }
    p.rest = rest;
    return p;
}

// The characters taken on either side of an "@" are those of shell/AddressChars.h.
bool IsLocalChar(unsigned char c) {
    return core::IsLocalPartChar(c);
}

bool IsPunctuation(char c) {
    return core::IsLocalPartPunctuation(static_cast<unsigned char>(c));
}

bool IsDomainChar(unsigned char c) {
    return core::IsDomainChar(c);
}

}  // namespace

namespace {
// The end of the first record of `text`: its first line end outside double
// quotes (an odd number of quotes before a line end means a quoted value runs
// on across it); npos when there is none.
size_t FirstRecordEnd(std::string_view text) {
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Each quote toggles, so a doubled quote leaves the state as it was.
        if (c == kQuote)
            quoted = !quoted;
        else if ((c == '\r' || c == '\n') && !quoted)
            return i;
    }
    return std::string_view::npos;
}
}  // namespace

ProbeLine ProbeText(const QString& text) {
    ProbeLine p;
    p.fromFile = false;
    // Blank text leaves present false.
    if (text.trimmed().isEmpty()) return p;
    const std::string all = text.toStdString();
    p.present = true;
    // Without a record end the whole text is the record.
    p.text = all.substr(0, std::min(FirstRecordEnd(all), all.size()));
    return p;
}

ProbeLine ProbeFile(const QString& path, const QString& encoding) {
    ProbeLine p;
    QString error;
    auto source = TextSource::OpenFile(path, encoding, &error);
    if (!source) return p;
    // The first 1,500 bytes of the file, decoded.
    std::string head;
    std::string_view block;
    // Reads until 1,500 bytes are held or the read position reaches 1,500; a block may overshoot,
    // which FirstRecordEnd simply scans.
    while (head.size() < 1500 && source->Position() < 1500 && source->NextBlock(block, 1500)) {
        head.append(block);
    }
    // A first record with no line end is accepted only when the whole file fit in the probe, so a
    // cut-off record is never taken as complete.
    const bool whole = source->Size() <= 1500;
    const size_t end = FirstRecordEnd(head);
    if (end == std::string::npos) {
        if (!whole || head.empty()) return p;
        p.text = head;
    } else {
        p.text = head.substr(0, end);
    }
    p.present = true;
    p.fromFile = true;
    return p;
}

int CountFields(const ProbeLine& probe, char delimiter) {
    if (!probe.present) return 0;
    std::string line = probe.text;
    // The added character makes a trailing empty field count for file probes: "a,b," counts 3 from
    // a file and 2 from text.
    if (probe.fromFile) line += '~';
    const Pieces p = Walk(line, delimiter);
    // A line with no delimiter counts 0, even though it holds one field.
    if (p.pieces.empty()) return 0;
    int count = int(p.pieces.size());
    if (!p.rest.empty()) ++count;
    return count;
}

std::string ReturnField(const ProbeLine& probe, char delimiter, int n) {
    if (!probe.present || n < 1) return {};
    const Pieces p = Walk(probe.text, delimiter);
    if (p.pieces.empty()) return {};
    // n is 1-based; the value after the last delimiter is field pieces.size() + 1.
    if (n <= int(p.pieces.size())) return std::string(p.pieces[size_t(n - 1)]);
    if (n == int(p.pieces.size()) + 1 && !p.rest.empty()) return std::string(TrimSpaces(p.rest));
    return {};
}

int FindAddress(const ProbeLine& probe, char delimiter) {
    if (!probe.present) return 0;
    const Pieces p = Walk(probe.text, delimiter);
    if (p.pieces.empty()) return 0;
    for (size_t i = 0; i < p.pieces.size(); ++i) {
        // The 1-based number of the first field shaped like an address, 0 when none is.
        if (core::HasAddressShape(p.pieces[i])) return int(i) + 1;
    }
    if (core::HasAddressShape(p.rest)) return int(p.pieces.size()) + 1;
    return 0;
}

FormatChoice ChooseFormat(const ProbeLine& probe) {
    const int a = CountFields(probe, ',');
    const int b = CountFields(probe, ' ');
    const int c = CountFields(probe, '\t');
    const int d = CountFields(probe, ';');
    FormatChoice f;
    // Delimited whenever any of the four delimiters appears; changed stays false when the chosen
    // branch's count loses.
    f.delimited = !(a < 1 && b < 1 && c < 1 && d < 1);
    auto set = [&f](int count, transfer::Delimiter delimiter) {
        f.changed = true;
        f.fieldCount = count;
        f.delimiter = delimiter;
    };
    // Comma is tried first, then tab, then spaces when there is no semicolon, then semicolon;
    // comma, tab and semicolon are taken only when no count they are compared with is larger, so
    // comma 3 against tab 5 sets nothing.
    if (a >= 1) {
        if (!(a < c || a < d)) set(a, transfer::Delimiter::Comma);
    } else if (c >= 1) {
        if (!(c < d)) set(c, transfer::Delimiter::Tab);
    } else if (d < 1) {
        if (!(b < 1)) set(b, transfer::Delimiter::Spaces);
    } else {
        if (!(d < a || d < c)) set(d, transfer::Delimiter::Semicolon);
    }
    return f;
}

bool LoadFields(std::string_view line, char delimiter, int n,
                std::vector<std::string_view>& fields) {
    // fields is sized to n even when the line has no delimiter, so callers can index it.
    fields.assign(size_t(std::max(n, 0)), std::string_view());
    if (line.find(delimiter) == std::string_view::npos) return false;
    std::string_view rest = line;
    // Example: "a, b,c" with n 2 gives "a" and "b"; "c" is not kept.
    for (int i = 0; i < n; ++i) {
        const size_t at = NextDelimiter(rest, delimiter);
        // The last field reached takes the whole remainder, quotes and further delimiters
        // included.
        if (at == std::string_view::npos) {
            fields[size_t(i)] = rest;
            break;
        }
        fields[size_t(i)] = rest.substr(0, at);
        // Blanks after a delimiter are trimmed, and an all-blank remainder ends the split, leaving
        // later fields empty.
        rest = TrimSpaces(rest.substr(at + 1));
        if (rest.empty()) break;
    }
    return true;
}

bool EndsInsideQuotes(std::string_view record, char delimiter) {
    // True when a value opening with a quote is never closed before the record ends.
    if (delimiter == kQuote || record.find(kQuote) == std::string_view::npos) return false;
    std::string_view rest = record;
    for (;;) {
        const std::string_view lead = TrimLeftSpaces(rest);
        size_t start = 0;
        if (!lead.empty() && lead.front() == kQuote) {
            const size_t close = ClosingQuote(lead);
            if (close == std::string_view::npos) return true;
            start = rest.size() - lead.size() + close;
        }
        const size_t at = rest.find(delimiter, start);
        if (at == std::string_view::npos) return false;
        rest.remove_prefix(at + 1);
    }
}

void FieldCleanerInto(std::string_view value, std::string& out) {
    std::string_view v = TrimSpaces(value);
    // A one-character value, even a lone quote, is kept as is.
    if (v.size() > 1 && v.front() == kQuote) {
        const bool closed = v.back() == kQuote;
        v.remove_prefix(1);
        // The closing quote is removed only when present: "a""b" in quotes gives a"b, while the
        // unclosed form keeps both inner quotes, a""b.
        if (v.back() == kQuote) v.remove_suffix(1);
        out.clear();
        for (size_t i = 0; i < v.size(); ++i) {
            out += v[i];
            // Inside a properly quoted value a doubled quote stands for one.
            if (closed && v[i] == kQuote && i + 1 < v.size() && v[i + 1] == kQuote) ++i;
        }
        // Blanks just inside the quotes are trimmed as well.
        const std::string_view t = TrimSpaces(out);
        if (t.size() != out.size()) out = std::string(t);
        return;
    }
    out.assign(v);
}

std::string FieldCleaner(std::string_view value) {
    std::string out;
    FieldCleanerInto(value, out);
    return out;
}

QString MatchUpEntry(int field, const std::string& sample) {
    // Field 0 or less shows as "(blank)", which MatchUpFieldNumber maps back to 0.
    if (field <= 0) return QStringLiteral("(blank)");
    QString entry = QStringLiteral("Input Field ") + QString::number(field);
    QString s = QString::fromUtf8(sample.data(), qsizetype(sample.size()));
    // A quoted value may hold line breaks; the list shows them as blanks.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!s.trimmed().isEmpty()) entry += QStringLiteral("    (") + s + QLatin1Char(')');
    return entry;
}

// Reverses MatchUpEntry: "Input Field 3    (x)" gives 3; anything that yields no positive number
// gives 0.
int MatchUpFieldNumber(const QString& entry) {
    if (entry == QLatin1String("(blank)")) return 0;
    QString t = entry;
    const qsizetype paren = t.indexOf(QLatin1Char('('));
    if (paren >= 0) t = t.left(paren);
    t.replace(QLatin1String("Input Field "), QString());
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

std::string_view fData(const QString& entry, const std::vector<std::string_view>& fields) {
    return FieldValue(MatchUpFieldNumber(entry), fields);
}

bool JudgeCandidate(std::string_view c) {
    const long len = long(c.size());
    // Positions count from 1: a first "." within the last two characters.
    const size_t dot = c.find('.');
    if (dot != std::string_view::npos && long(dot) + 1 > len - 2) return false;
    const size_t at = c.find('@');
    if (at == std::string_view::npos) return false;
    if (at < 2 || len - long(at) - 1 < 5) return false;
    for (std::string_view bad : {"@_", "@-", "-@", "_@"}) {
        if (c.find(bad) != std::string_view::npos) return false;
    }
    const char first = c.front(), last = c.back();
    if (first == '-' || first == '_' || last == '-' || last == '_') return false;
    for (std::string_view bad : {"@.", ".@"}) {
        if (c.find(bad) != std::string_view::npos) return false;
    }
    return true;
}

// Blocks join what the last scan kept, so a candidate split across blocks is seen whole.
bool AddressScanner::Feed(std::string_view block) {
    text_.append(block);
    return Scan(false);
}

bool AddressScanner::Finish() {
    return Scan(true);
}

bool AddressScanner::Scan(bool final) {
    size_t from = 0;
    // After an overlong candidate was judged, its continuation at the start of this buffer is
    // skipped; the flag stays set while the whole buffer is still part of it and more may come.
    if (skipRun_) {
        while (from < text_.size() && (IsLocalChar(uchar(text_[from])) || text_[from] == '@'))
            ++from;
        if (from < text_.size() || final) skipRun_ = false;
    }
    const std::string_view t(text_);
    for (;;) {
        const size_t at = t.find('@', from);
        if (at == std::string_view::npos) {
            // Keep the trailing run of local-part characters: its "@" may come
            // in the next block.
            size_t keep = t.size();
            // Keeps at most kMaxCandidateCarry trailing local-part characters; with final set
            // nothing is kept.
            while (keep > from && IsLocalChar(uchar(t[keep - 1])) &&
                   t.size() - keep < kMaxCandidateCarry)
                --keep;
            text_.erase(0, final ? t.size() : keep);
            return true;
        }
        // The candidate reaches left over local-part characters, never before from, and right over
        // domain characters.
        size_t left = at;
        while (left > from && IsLocalChar(uchar(t[left - 1]))) --left;
        size_t right = at + 1;
        while (right < t.size() && IsDomainChar(uchar(t[right]))) ++right;
        // A candidate reaching the buffer end may go on in the next block: a short one is kept to
        // be retried whole, a longer one is judged now.
        if (right == t.size() && !final) {
            if (right - left <= kMaxCandidateCarry) {
                text_.erase(0, left);
                return true;  // wait for the rest of this candidate
            }
            skipRun_ = true;  // judged now (it is overlong); its tail is skipped
        }
        std::string_view candidate = t.substr(left, right - left);
        // Punctuation around an address belongs to the text ("--bob@...",
        // a sentence's full stop after it).
        size_t atInCandidate = at - left;
        while (atInCandidate > 0 && IsPunctuation(candidate.front())) {
            candidate.remove_prefix(1);
            --atInCandidate;
        }
        while (candidate.size() > atInCandidate + 1 && IsPunctuation(candidate.back()))
            candidate.remove_suffix(1);
        // The sink receives the trimmed candidate and its verdict; false from it clears the buffer
        // and ends the scan.
        if (!sink_(candidate, JudgeCandidate(candidate))) {
            text_.clear();
            return false;
        }
        // Scanning resumes two characters after this '@'.
        from = std::min(at + 2, t.size());
        // An overlong candidate reached the buffer end: the buffer is dropped and skipRun_ skips
        // its tail in the next block.
        if (skipRun_ && right == t.size()) {
            text_.clear();
            return true;
        }
    }
}

}  // namespace transfer::importer
