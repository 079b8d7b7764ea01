// Comparison keywords of FindFirst and the matching of one field value.
#pragma once

#include <string_view>

namespace recbox::detail {

enum class Comparison {
    kEqual,
    kNotEqual,
    kLess,
    kGreater,
    kLessEqual,
    kGreaterEqual,
    kHas,
    kStarts,
    kEnds,
    kStartGreater,
    kStartLess,
    kEndGreater,
    kEndLess,
};

// The comparison of a keyword already trimmed and upper-cased; error 12 for
// a keyword the engine does not know.
Comparison ParseComparison(std::string_view keyword);

// True for the comparisons that look at the whole value in order (=, <>, <,
// >, <=, >=); the others work on the text of the value.
inline bool IsOrdering(Comparison c) {
    return c <= Comparison::kGreaterEqual;
}

// Whether an ordering comparison holds, given how F compares to S (<0, 0, >0).
bool OrderingHolds(Comparison c, int order);

// Whether F matches S; both are upper-cased and trimmed already.
bool TextMatches(Comparison c, std::string_view f, std::string_view s);

}  // namespace recbox::detail
