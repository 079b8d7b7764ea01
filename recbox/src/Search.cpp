#include "Search.h"

#include <cstring>
#include <string>

#include "Failure.h"
#include "recbox/Errors.h"

namespace recbox::detail {

Comparison ParseComparison(std::string_view k) {
    if (k == "=") return Comparison::kEqual;
    if (k == "<>" || k == "><") return Comparison::kNotEqual;
    if (k == "<") return Comparison::kLess;
    if (k == ">") return Comparison::kGreater;
    if (k == "<=" || k == "=<") return Comparison::kLessEqual;
    if (k == ">=" || k == "=>") return Comparison::kGreaterEqual;
    if (k == "HASLIKE" || k == "HAS") return Comparison::kHas;
    if (k == "STARTSLIKE" || k == "STARTS") return Comparison::kStarts;
    if (k == "ENDSLIKE" || k == "ENDS") return Comparison::kEnds;
    if (k == "STARTGREATER" || k == "STARTG") return Comparison::kStartGreater;
    if (k == "STARTLESS" || k == "STARTL") return Comparison::kStartLess;
    if (k == "ENDGREATER" || k == "ENDG") return Comparison::kEndGreater;
    if (k == "ENDLESS" || k == "ENDL") return Comparison::kEndLess;
    Fail(err::kBadComparison, "\"" + std::string(k) + "\"");
}

bool OrderingHolds(Comparison c, int order) {
    switch (c) {
        case Comparison::kEqual:
            return order == 0;
        case Comparison::kNotEqual:
            return order != 0;
        case Comparison::kLess:
            return order < 0;
        case Comparison::kGreater:
            return order > 0;
        case Comparison::kLessEqual:
            return order <= 0;
        case Comparison::kGreaterEqual:
            return order >= 0;
        default:
            return false;
    }
}

namespace {
int Order(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

bool TextMatches(Comparison c, std::string_view f, std::string_view s) {
    const size_t n = s.size();
    // The first or last len(S) bytes of F; all of F when it is shorter.
    std::string_view head = f.substr(0, n);
    std::string_view tail = f.size() > n ? f.substr(f.size() - n) : f;
    switch (c) {
        case Comparison::kHas:
            return n == 0 ||
                   (f.size() >= n && ::memmem(f.data(), f.size(), s.data(), n) != nullptr);
        case Comparison::kStarts:
            return head == s;
        case Comparison::kEnds:
            return tail == s;
        case Comparison::kStartGreater:
            return Order(head, s) > 0;
        case Comparison::kStartLess:
            return Order(head, s) < 0;
        case Comparison::kEndGreater:
            return Order(tail, s) > 0;
        case Comparison::kEndLess:
            return Order(tail, s) < 0;
        default:
            return OrderingHolds(c, Order(f, s));
    }
}

}  // namespace recbox::detail
