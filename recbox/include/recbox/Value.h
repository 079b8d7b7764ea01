// Value: what a field read gives and a field write or search takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "recbox/Export.h"

namespace recbox {

// A date in the OLE Automation form: whole days since 30 December 1899, the
// fraction being the time of day.
struct RECBOX_API OleDate {
    double days = 0;
    // From a calendar date and time of day (no time zone involved).
    static OleDate FromCivil(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0);
    // True for a finite day number within the years 100 to 9999, the range
    // of this form of date.
    bool IsValid() const;
    // The calendar date part (year, month, day); 0, 0, 0 when not IsValid.
    void ToCivil(int& year, int& month, int& day) const;
    // Today's date at local midnight.
    static OleDate Today();
    // "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" (the time only when not midnight);
    // a date that is not IsValid prints as its day number.
    std::string ToIso() const;
    // Parses "YYYY-MM-DD[( |T)HH:MM[:SS]]"; false when the text is not a date.
    static bool FromIso(std::string_view text, OleDate& out);
    friend bool operator==(OleDate a, OleDate b) { return a.days == b.days; }
};

// An amount with four fixed decimal places, stored as amount x 10,000.
struct Currency {
    int64_t scaled = 0;
    friend bool operator==(Currency a, Currency b) { return a.scaled == b.scaled; }
};

// A field value: empty, text, or one of the numeric kinds.
class RECBOX_API Value {
  public:
    using Storage = std::variant<std::monostate, std::string, int16_t, int32_t, float, double,
                                 Currency, OleDate, uint8_t>;

    Value() = default;
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(int16_t n) : v_(n) {}
    Value(int32_t n) : v_(n) {}
    Value(float n) : v_(n) {}
    Value(double n) : v_(n) {}
    Value(Currency c) : v_(c) {}
    Value(OleDate d) : v_(d) {}
    Value(uint8_t b) : v_(b) {}

    const Storage& Stored() const { return v_; }
    bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsText() const { return std::holds_alternative<std::string>(v_); }
    bool IsDate() const { return std::holds_alternative<OleDate>(v_); }

    // The value as text: text as is, numbers in their shortest round-trip
    // form, currency with up to four decimals, dates as ISO 8601, empty as "".
    std::string ToText() const;
    // The value as a number; text is parsed (error 13 when it is not a number),
    // a date gives its day count, empty gives 0.
    double ToDouble() const;
    // The value as a date; text is parsed as ISO 8601 (error 13 otherwise),
    // a number is taken as a day count; a day count that is not a valid date
    // (NaN, infinite, outside the years 100 to 9999) is error 13 as well.
    OleDate ToDate() const;

    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

  private:
    Storage v_;
};

}  // namespace recbox
