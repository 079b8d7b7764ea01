// Helper of the record engine benchmark (run.sh):
//   bench_recbox generate N            realistic recipients as CSV on stdout
//   bench_recbox delete-every-tenth T  marks records 9, 19, 29, ... deleted
//   bench_recbox search T FIELD VALUE  FindFirst HASLIKE, prints the time
//   bench_recbox evict FILE...         drops the files' clean pages from the
//                                      page cache (run sync first)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recbox/RecBox.h"

namespace {

// A small fixed-seed generator, so every run sees the same rows.
struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ULL;
    uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    template <typename T, size_t N>
    const T& Pick(const T (&a)[N]) {
        return a[Below(N)];
    }
};

const char* kAsciiFirst[] = {"James",   "Mary",    "John",   "Patricia",  "Robert",  "Jennifer",
                             "Michael", "Linda",   "David",  "Elizabeth", "William", "Susan",
                             "Richard", "Jessica", "Joseph", "Sarah",     "Thomas",  "Karen",
                             "Charles", "Nancy",   "Daniel", "Lisa",      "Matthew", "Betty"};
const char* kAsciiLast[] = {"Smith",  "Johnson",  "Williams",  "Brown",    "Jones",     "Garcia",
                            "Miller", "Davis",    "Rodriguez", "Martinez", "Hernandez", "Lopez",
                            "Wilson", "Anderson", "Thomas",    "Taylor",   "Moore",     "Jackson",
                            "Martin", "Lee",      "Thompson",  "White",    "Harris",    "Clark"};
const char* kIntlFirst[] = {"José",     "Zoë",    "Søren", "Ángel", "Renée", "Jürgen",
                            "François", "Łukasz", "Björk", "Iñaki", "Çağla", "Dvořák",
                            "Émile",    "Ørjan",  "Miloš", "Žofia", "Håkon", "Ana María"};
const char* kIntlLast[] = {"Müller", "García", "Nuñez",   "Ångström", "Øster", "Sørensen",
                           "Dvořák", "Łęcki",  "Érdi",    "Özdemir",  "Şahin", "Lefèvre",
                           "Gómez",  "Brontë", "Kovačić", "Niño",     "Weiß",  "Þórsson"};
const char* kCities[] = {"London",    "Paris", "München", "Zürich", "New York", "Kraków",
                         "São Paulo", "Malmö", "Leeds",   "Lyon",   "Sevilla",  "Chicago"};
const char* kCountries[] = {"UK",     "France", "Germany", "Switzerland", "USA",
                            "Poland", "Brazil", "Sweden",  "Spain"};
const char* kCompanies[] = {
    "Acme Ltd", "Globex",           "Initech",           "Umbrella plc",
    "Hooli",    "Stark Industries", "Wayne Enterprises", "Vandelay Industries"};
const char* kDomains[] = {"example.com", "mail.example.org", "post.example.net", "example.co.uk"};
const char* kTitles[] = {"", "", "Mr", "Ms", "Mrs", "Dr"};
const char* kJobs[] = {"", "Manager", "Engineer", "Director", "Sales", "Teacher", "Nurse"};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// The ASCII letters of a name, for the mailbox part of an address.
std::string Mailbox(const std::string& s) {
    std::string out;
    for (char c : Lower(s))
        if ((c >= 'a' && c <= 'z')) out += c;
    return out.empty() ? "x" : out;
}

std::string Quoted(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

int Generate(long n) {
    Rng rng;
    std::string out;
    out.reserve(1 << 21);
    out +=
        "Title,FirstName,LastName,EmailAddress,Initial,Address1,Address2,City,State,Zip,Country,"
        "Company,JobTitle,WEB,Telephone,FAX,Field1,Field2,Field3,Field4,DateAdded\n";
    for (long i = 0; i < n; ++i) {
        const bool intl = rng.Below(3) == 0;  // a third have non-ASCII names
        std::string first = intl ? rng.Pick(kIntlFirst) : rng.Pick(kAsciiFirst);
        std::string last = intl ? rng.Pick(kIntlLast) : rng.Pick(kAsciiLast);
        std::string company = rng.Pick(kCompanies);
        if (rng.Below(50) == 0) company = last + ", " + rng.Pick(kAsciiLast) + " & Co";
        std::string address = std::to_string(1 + rng.Below(300)) + " " + rng.Pick(kAsciiLast) +
                              (rng.Below(2) ? " Street" : " Road");
        if (rng.Below(100) == 0) address = "Flat " + std::to_string(rng.Below(40)) + ", " + address;
        const std::string email =
            Mailbox(first) + "." + Mailbox(last) + std::to_string(i) + "@" + rng.Pick(kDomains);
        char date[16];
        std::snprintf(date, sizeof date, "20%02d-%02d-%02d", static_cast<int>(10 + rng.Below(15)),
                      static_cast<int>(1 + rng.Below(12)), static_cast<int>(1 + rng.Below(28)));
        char phone[24];
        std::snprintf(phone, sizeof phone, "+44 20 %04d %04d", static_cast<int>(rng.Below(10000)),
                      static_cast<int>(rng.Below(10000)));
        out += rng.Pick(kTitles);
        out += ',' + Quoted(first) + ',' + Quoted(last) + ',' + email + ',';
        out += static_cast<char>('A' + rng.Below(26));
        out += ',' + Quoted(address) + ",," + rng.Pick(kCities) + ",," +
               std::to_string(10000 + rng.Below(90000)) + ',' + rng.Pick(kCountries) + ',' +
               Quoted(company) + ',' + rng.Pick(kJobs) + ",," + phone + ",,,,,," + date + '\n';
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int DeleteEveryTenth(const char* table) {
    recbox::RecBox rb;
    rb.StartDb(table);
    const int32_t n = rb.RecordCount();
    for (int32_t i = 9; i < n; i += 10) {
        rb.SetRecord(i);
        rb.Delete();
    }
    return 0;
}

int Search(const char* table, const char* field, const char* value) {
    auto start = std::chrono::steady_clock::now();
    recbox::RecBox rb;
    rb.StartDb(table);
    bool found = rb.FindFirst(field, "HASLIKE", value);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %.3f\n", found ? "found" : "nomatch", s);
    return 0;
}

int Evict(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
            std::perror(file.c_str());
            if (fd >= 0) ::close(fd);
            return 1;
        }
        ::close(fd);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 2 && a[0] == "generate") return Generate(std::stol(a[1]));
        if (a.size() == 2 && a[0] == "delete-every-tenth") return DeleteEveryTenth(argv[2]);
        if (a.size() >= 2 && a[0] == "evict") return Evict({a.begin() + 1, a.end()});
        if (a.size() == 4 && a[0] == "search") return Search(argv[2], argv[3], argv[4]);
    } catch (const recbox::RecBoxError& e) {
        std::fprintf(stderr, "bench_recbox: %d %s\n", e.Number(), e.Description().c_str());
        return 1;
    }
    std::fprintf(
        stderr,
        "usage: bench_recbox generate N | delete-every-tenth TABLE | search TABLE FIELD VALUE | "
        "evict FILE...\n");
    return 2;
}
