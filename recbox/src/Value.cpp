// Value conversions and OLE Automation dates.
#include "recbox/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Failure.h"
#include "recbox/Errors.h"

namespace recbox {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// 1899-12-30, day 0 of the OLE Automation calendar, counted from 1970-01-01.
constexpr int64_t kOleEpoch = -25569;

bool ParseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string ShortestNumber(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

std::string ShortestNumber(float f) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
}

}  // namespace

OleDate OleDate::FromCivil(int year, int month, int day, int hour, int minute, int second) {
    const int64_t whole =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kOleEpoch;
    const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before day 0 the fraction still counts forward from midnight, so it is
    // subtracted: -1.25 is 29 December 1899, 06:00.
    return OleDate{whole < 0 ? static_cast<double>(whole) - frac
                             : static_cast<double>(whole) + frac};
}

// 0100-01-01 and the last moment of 9999-12-31.
constexpr double kFirstDay = -657434.0;
constexpr double kLastDay = 2958466.0;

bool OleDate::IsValid() const {
    return std::isfinite(days) && days > kFirstDay - 1 && days < kLastDay;
}

void OleDate::ToCivil(int& year, int& month, int& day) const {
    if (!IsValid()) {
        year = month = day = 0;
        return;
    }
    CivilFromDays(static_cast<int64_t>(std::trunc(days)) + kOleEpoch, year, month, day);
}

OleDate OleDate::Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string OleDate::ToIso() const {
    if (!IsValid()) return ShortestNumber(days);
    double whole = std::trunc(days);
    int64_t secs = std::llround(std::fabs(days - whole) * 86400.0);
    if (secs >= 86400) {
        secs -= 86400;
        whole += days < 0 ? -1 : 1;
    }
    int y, m, d;
    OleDate{whole}.ToCivil(y, m, d);
    char buf[48];
    if (secs == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d,
                      static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                      static_cast<int>(secs % 60));
    }
    return buf;
}

bool OleDate::FromIso(std::string_view text, OleDate& out) {
    text = TrimSpaces(text);
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
    int y, m, d, hh = 0, mm = 0, ss = 0;
    if (!ParseInt(text.substr(0, 4), y) || !ParseInt(text.substr(5, 2), m) ||
        !ParseInt(text.substr(8, 2), d))
        return false;
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    int cy, cm, cd;
    CivilFromDays(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)), cy, cm, cd);
    if (cy != y || cm != m || cd != d) return false;  // 31 April and the like
    std::string_view rest = text.substr(10);
    if (!rest.empty()) {
        if ((rest[0] != 'T' && rest[0] != ' ') || (rest.size() != 6 && rest.size() != 9) ||
            rest[3] != ':')
            return false;
        if (!ParseInt(rest.substr(1, 2), hh) || !ParseInt(rest.substr(4, 2), mm)) return false;
        if (rest.size() == 9 && (rest[6] != ':' || !ParseInt(rest.substr(7, 2), ss))) return false;
        if (hh > 23 || mm > 59 || ss > 59 || hh < 0 || mm < 0 || ss < 0) return false;
    }
    out = FromCivil(y, m, d, hh, mm, ss);
    return true;
}

std::string Value::ToText() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(int16_t n) const { return std::to_string(n); }
        std::string operator()(int32_t n) const { return std::to_string(n); }
        std::string operator()(uint8_t n) const { return std::to_string(n); }
        std::string operator()(float f) const { return ShortestNumber(f); }
        std::string operator()(double d) const { return ShortestNumber(d); }
        std::string operator()(OleDate d) const { return d.ToIso(); }
        std::string operator()(Currency c) const {
            const bool negative = c.scaled < 0;
            // Work in unsigned so the most negative amount does not overflow.
            uint64_t magnitude =
                negative ? 0 - static_cast<uint64_t>(c.scaled) : static_cast<uint64_t>(c.scaled);
            std::string s = (negative ? "-" : "") + std::to_string(magnitude / 10000);
            uint64_t frac = magnitude % 10000;
            if (frac != 0) {
                char buf[8];
                std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(frac));
                std::string f = buf;
                while (f.back() == '0') f.pop_back();
                s += f;
            }
            return s;
        }
    };
    return std::visit(Visitor{}, v_);
}

double Value::ToDouble() const {
    struct Visitor {
        double operator()(std::monostate) const { return 0; }
        double operator()(const std::string& s) const {
            std::string_view t = TrimSpaces(s);
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            double d = 0;
            auto r = std::from_chars(t.data(), t.data() + t.size(), d);
            if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
                detail::Fail(err::kTypeMismatch, "\"" + s + "\" is not a number");
            return d;
        }
        double operator()(int16_t n) const { return n; }
        double operator()(int32_t n) const { return n; }
        double operator()(uint8_t n) const { return n; }
        double operator()(float f) const { return f; }
        double operator()(double d) const { return d; }
        double operator()(OleDate d) const { return d.days; }
        double operator()(Currency c) const { return static_cast<double>(c.scaled) / 10000.0; }
    };
    return std::visit(Visitor{}, v_);
}

OleDate Value::ToDate() const {
    OleDate out;
    if (const auto* d = std::get_if<OleDate>(&v_)) {
        out = *d;
    } else if (const auto* s = std::get_if<std::string>(&v_)) {
        if (!OleDate::FromIso(*s, out))
            detail::Fail(err::kTypeMismatch, "\"" + *s + "\" is not a date");
    } else {
        out = OleDate{ToDouble()};
    }
    if (!out.IsValid())
        detail::Fail(err::kTypeMismatch, ShortestNumber(out.days) + " is not a day of a date");
    return out;
}

}  // namespace recbox
