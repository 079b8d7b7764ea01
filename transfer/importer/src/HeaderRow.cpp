/*
 * Recognises the field names of a header line by normalising each name to lower-case letters and
 * digits and looking it up in a table of known names, each mapped to a match-up list number.
 * DetectHeader first tries the whole probe line as a single e-mail column name, then walks the
 * fields with CountFields, ReturnField and FieldCleaner, giving each list the first field whose
 * name maps to it. A line with any "@" is treated as data, never as a header.
 */
#include "transfer/importer/HeaderRow.h"

#include <QString>
#include <string>

#include "transfer/importer/ImportRun.h"

namespace transfer::importer {

namespace {

// Letters and digits only, lower case ("E-mail Address" -> "emailaddress").
std::string Normalized(std::string_view name) {
    // Lower-casing happens on the QString, so non-ASCII letters such as those in "Straße" are kept
    // and compared as letters.
    const QString lower = QString::fromUtf8(name.data(), qsizetype(name.size())).toLower();
    QString kept;
    for (QChar c : lower)
        if (c.isLetterOrNumber()) kept += c;
    return kept.toStdString();
}

// Normalized names of each match-up list, in list order.
struct KnownName {
    int list;
    std::string_view name;
};
// List numbers follow the order of MatchUpFields: 0 is the e-mail list, 1 the full name. Names
// must be stored already normalised, or they can never match.
constexpr KnownName kNames[] = {
    {0, "email"},
    {0, "emailaddress"},
    {0, "mail"},
    {0, "mailaddress"},
    {0, "emailaddr"},
    {0, "emailid"},
    {0, "emails"},
    {0, "emailadresse"},
    {1, "fullnamemacro"},
    {1, "fullname"},
    {1, "name"},
    {1, "displayname"},
    {1, "contactname"},
    {1, "contact"},
    {1, "names"},
    {2, "salutationtitle"},
    {2, "salutation"},
    {2, "title"},
    {2, "prefix"},
    {2, "anrede"},
    {2, "titel"},
    {3, "firstname"},
    {3, "first"},
    {3, "givenname"},
    {3, "given"},
    {3, "forename"},
    {3, "fname"},
    {3, "vorname"},
    {4, "inital"},
    {4, "initial"},
    {4, "initials"},
    {4, "middleinitial"},
    {4, "middlename"},
    {4, "middle"},
    {4, "mi"},
    {5, "lastname"},
    {5, "last"},
    {5, "surname"},
    {5, "familyname"},
    {5, "lname"},
    {5, "nachname"},
    {6, "addressline1"},
    {6, "address1"},
    {6, "address"},
    {6, "street"},
    {6, "streetaddress"},
    {6, "addressstreet"},
    {6, "strasse"},
    {6, "straße"},
    {7, "addressline2"},
    {7, "address2"},
    {7, "street2"},
    {8, "city"},
    {8, "town"},
    {8, "ort"},
    {8, "stadt"},
    {9, "statecounty"},
    {9, "state"},
    {9, "county"},
    {9, "province"},
    {9, "region"},
    {9, "bundesland"},
    {10, "zippostcode"},
    {10, "zip"},
    {10, "zipcode"},
    {10, "postcode"},
    {10, "postalcode"},
    {10, "postleitzahl"},
    {10, "plz"},
    {11, "country"},
    {11, "land"},
    {11, "countryregion"},
    {12, "companyname"},
    {12, "company"},
    {12, "organization"},
    {12, "organisation"},
    {12, "org"},
    {12, "business"},
    {12, "firma"},
    {13, "jobtitle"},
    {13, "job"},
    {13, "position"},
    {13, "role"},
    {13, "function"},
    {14, "weburl"},
    {14, "web"},
    {14, "url"},
    {14, "website"},
    {14, "webpage"},
    {14, "homepage"},
    {14, "site"},
    {15, "telephone"},
    {15, "phone"},
    {15, "tel"},
    {15, "phonenumber"},
    {15, "telephonenumber"},
    {15, "mobile"},
    {15, "cell"},
    {15, "telefon"},
    {16, "fax"},
    {16, "faxnumber"},
    {16, "telefax"},
    {17, "additionalfield1"},
    {17, "field1"},
    {17, "custom1"},
    {18, "additionalfield2"},
    {18, "field2"},
    {18, "custom2"},
    {19, "additionalfield3"},
    {19, "field3"},
    {19, "custom3"},
    {20, "additionalfield4"},
    {20, "field4"},
    {20, "custom4"},
};

}  // namespace

int MatchUpListForName(std::string_view name) {
    const std::string n = Normalized(name);
    // A name of only blanks or punctuation, such as "--", stands for no list.
    if (n.empty()) return -1;
    for (const KnownName& known : kNames)
        if (n == known.name) return known.list;
    return -1;
}

HeaderRow DetectHeader(const ProbeLine& probe, char delimiter) {
    HeaderRow h;
    // Any "@" on the line marks it as data, so the empty result says there is no header.
    if (!probe.present || probe.text.find('@') != std::string::npos) return h;
    // A line such as "E-mail Address" with no delimiter is a one-column header whose address is
    // field 1.
    if (MatchUpListForName(probe.text) == kEmailList) {
        h.present = h.oneColumn = true;
        h.matchUp[kEmailList] = 1;
        return h;
    }
    const int count = CountFields(probe, delimiter);
    int known = 0;
    // "Email,First,Last" gives e-mail field 1, list 3 field 2 and list 5 field 3, so known is 3; a
    // second "Email" column would be skipped and not counted.
    for (int field = 1; field <= count; ++field) {
        const int list = MatchUpListForName(FieldCleaner(ReturnField(probe, delimiter, field)));
        if (list < 0 || h.matchUp[size_t(list)] != 0) continue;
        h.matchUp[size_t(list)] = field;
        ++known;
    }
    // At least two fields are needed, plus either the e-mail column or two known lists:
    // "Name,City" counts as a header, while "Name,Notes" does not.
    h.present = count >= 2 && (h.matchUp[kEmailList] != 0 || known >= 2);
    // A line that is not a header leaves every match-up entry at 0, so no field is taken from a
    // partial match.
    if (!h.present) h.matchUp = {};
    return h;
}

}  // namespace transfer::importer
