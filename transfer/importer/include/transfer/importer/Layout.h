// Import layout files (".gil"): a saved match-up. 23 lines, each ended by
// CR LF: the field count as typed, the fixed text "T2", then the list position
// chosen in each of the 21 match-up lists (" 2 ", "-1 " for nothing chosen).
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <vector>

namespace transfer::importer {

inline constexpr int kLayoutLists = 21;

// " 2 " / "-1 ": sign or space, digits, space.
QByteArray LayoutPosition(int position);
QByteArray SerializeLayout(const QString& fieldCountText,
                           const std::array<int, kLayoutLists>& positions);
// Writes the file whole (a new file renamed over the old); false with the
// reason in *error.
bool WriteLayoutFile(const QString& path, const QString& fieldCountText,
                     const std::array<int, kLayoutLists>& positions, QString* error);

// The leading numeric value of a line, surrounding spaces ignored; 0 when the
// line holds no number.
int LeadingNumber(const QString& line);

struct ParsedLayout {
    int fieldCount = 0;          // line 1
    bool hasT2 = false;          // line 2 is exactly "T2"
    std::vector<int> positions;  // lines 3.. as far as the file reaches (at most 21)
};
// Reads a layout's bytes; LF, CR LF and CR line ends are accepted.
ParsedLayout ParseLayout(const QByteArray& bytes);
bool ReadLayoutFile(const QString& path, ParsedLayout* layout, QString* error);

}  // namespace transfer::importer
