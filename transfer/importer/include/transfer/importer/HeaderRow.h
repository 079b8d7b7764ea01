// Field names on the first line of import data ("Email,First,Last",
// "E-mail Address", "Vorname;Nachname;E-Mail"): recognised so the line is
// skipped and the match-up filled from the names.
#pragma once

#include <array>
#include <string_view>

#include "transfer/importer/Parsing.h"

namespace transfer::importer {

struct HeaderRow {
    bool present = false;    // the first line names the fields
    bool oneColumn = false;  // the whole line names the address column alone
    // Input field of each match-up list (0 = none), in list order.
    std::array<int, kMatchUpLists> matchUp{};
};

// The match-up list a column name stands for, or -1. Letter case, blanks and
// punctuation do not count ("E-mail Address" = "email address"); the wizard's
// labels, the record's field names and the usual synonyms ("Surname",
// "Phone", "Postcode" ...) are known.
int MatchUpListForName(std::string_view name);

// Reads the probe line as a header row for the delimiter. It is one when no
// field holds "@" and its names give the e-mail column or at least two known
// fields; a line that as a whole names the e-mail column is a header of one
// column. Each list takes the first field whose name stands for it.
HeaderRow DetectHeader(const ProbeLine& probe, char delimiter);

}  // namespace transfer::importer
