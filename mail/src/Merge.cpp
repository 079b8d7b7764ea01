#include "mail/Merge.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <type_traits>

namespace mail {

MapRecipient::MapRecipient(std::initializer_list<std::pair<QString, QString>> values) {
    for (const auto& [k, v] : values) Set(k, v);
}

namespace {
// The name as QString::compare without regard to case sees it.
QString Folded(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0x80) return name.toCaseFolded();
        if (u >= 'A' && u <= 'Z') c = QChar(u + ('a' - 'A'));
    }
    return out;
}
}  // namespace

void MapRecipient::Set(const QString& name, const QString& value) {
    const QString folded = Folded(name);
    for (Entry& e : entries_) {
        if (e.folded == folded) {
            e.value = value.trimmed();
            return;
        }
    }
    entries_.push_back({name, folded, value.trimmed()});
}

QString MapRecipient::Field(const QString& name) const {
    for (const Entry& e : entries_)
        if (e.key == name) return e.value;
    const QString folded = Folded(name);
    for (const Entry& e : entries_)
        if (e.folded == folded) return e.value;
    return QString();
}

namespace {
struct TokenDef {
    const char* token;
    const char* field;  // nullptr for the derived values
};

const TokenDef kTokens[] = {
    {"!*EMAIL*!", "EmailAddress"},
    {"!*USERNAME*!", nullptr},
    {"!*SALUTATION*!", "Title"},
    {"!*COMPLETE_NAME*!", nullptr},
    {"!*FIRST_NAME*!", "FirstName"},
    {"!*INITIAL*!", "Initial"},
    {"!*LAST_NAME*!", "LastName"},
    {"!*ADDRESS_LINE1*!", "Address1"},
    {"!*ADDRESS_LINE2*!", "Address2"},
    {"!*CITY*!", "City"},
    {"!*STATE*!", "State"},
    {"!*ZIPCODE*!", "Zip"},
    {"!*COUNTRY*!", "Country"},
    {"!*COMPANY_NAME*!", "Company"},
    {"!*JOB_TITLE*!", "JobTitle"},
    {"!*WEBURL*!", "WEB"},
    {"!*TELEPHONE*!", "Telephone"},
    {"!*FAX*!", "FAX"},
    {"!*ADDITIONAL_FIELD1*!", "Field1"},
    {"!*ADDITIONAL_FIELD2*!", "Field2"},
    {"!*ADDITIONAL_FIELD3*!", "Field3"},
    {"!*ADDITIONAL_FIELD4*!", "Field4"},
};

static_assert(std::size(kTokens) == std::extent_v<decltype(MergeValues::value)>);

QString TokenValue(int index, const RecipientSource& r) {
    if (index == 1) {
        const QString email = r.Field(QStringLiteral("EmailAddress"));
        const qsizetype at = email.indexOf(QLatin1Char('@'));
        return at < 0 ? email : email.left(at);
    }
    if (index == 3) {
        return (r.Field(QStringLiteral("Title")) + QLatin1Char(' ') +
                r.Field(QStringLiteral("FirstName")) + QLatin1Char(' ') +
                r.Field(QStringLiteral("LastName")))
            .trimmed();
    }
    return r.Field(QLatin1String(kTokens[index].field));
}
}  // namespace

const QStringList& MergeTokens() {
    static const QStringList tokens = [] {
        QStringList l;
        for (const auto& t : kTokens) l << QLatin1String(t.token);
        return l;
    }();
    return tokens;
}

bool HasMergeData(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QString& t : MergeTokens())
        if (text.contains(t)) return true;
    return false;
}

MergePlan PlanMerge(const QString& text) {
    // The same result as the token-by-token replacement in one left-to-right
    // pass, for the common text: no two tokens overlap, no value holds '!' or
    // '*', and no "!*" that starts no token is followed by a token before the
    // next '!' or '*'; then no value can make or break a token. The plan is
    // not usable when the text is not of that kind (the values are checked
    // when it is applied).
    MergePlan plan;
    const QStringList& tokens = MergeTokens();
    const QChar* const begin = text.constData();
    const QChar* const end = begin + text.size();
    // The next "!*" from `from`, -1 when none.
    auto findOpen = [&](qsizetype from) -> qsizetype {
        for (const QChar* c = begin + from; c + 1 < end; ++c) {
            c = std::find(c, end - 1, QLatin1Char('!'));
            if (c + 1 >= end) break;
            if (c[1] == QLatin1Char('*')) return c - begin;
        }
        return -1;
    };
    qsizetype done = 0;
    qsizetype at = findOpen(0);
    while (at >= 0) {
        int which = -1;
        const QStringView rest(begin + at, end);
        for (int i = 0; i < tokens.size(); ++i) {
            if (rest.size() >= tokens[i].size() && rest[2] == tokens[i][2] &&
                rest.startsWith(tokens[i])) {
                which = i;
                break;
            }
        }
        if (which < 0) {
            // A "!*" that starts no token stays as it is, unless a token
            // follows before the next '!' or '*': its value could complete
            // a token begun here.
            const QChar* c = begin + at + 2;
            while (c < end && *c != QLatin1Char('!') && *c != QLatin1Char('*')) ++c;
            if (c + 1 < end && *c == QLatin1Char('!') && c[1] == QLatin1Char('*')) {
                const QStringView next(c, end);
                for (const QString& token : tokens)
                    if (next.startsWith(token)) return plan;
            }
            at = findOpen(at + 2);
            continue;
        }
        plan.pieces.push_back({done, at - done, which});
        done = at + tokens[which].size();
        // A token sharing its last '!' with the next one ("*!*") overlaps.
        at = findOpen(done - 1);
        if (at == done - 1) {
            plan.pieces.clear();
            return plan;
        }
    }
    plan.tail = done;
    plan.usable = true;
    return plan;
}

bool ApplyMergePlan(const MergePlan& plan, const QString& text, const RecipientSource& recipient,
                    QString& out, MergeValues* values) {
    if (!plan.usable) return false;
    MergeValues own;
    MergeValues& v = values ? *values : own;
    qsizetype size = text.size();
    for (const MergePlan::Piece& piece : plan.pieces) {
        const int t = piece.token;
        if (!v.known[t]) {
            v.value[t] = TokenValue(t, recipient);
            v.known[t] = true;
            v.plain[t] =
                !v.value[t].contains(QLatin1Char('!')) && !v.value[t].contains(QLatin1Char('*'));
        }
        if (!v.plain[t]) return false;
        size += v.value[t].size() - qsizetype(std::char_traits<char>::length(kTokens[t].token));
    }
    out.resize(size);
    QChar* o = out.data();
    const QChar* in = text.constData();
    auto put = [&o](const QChar* from, qsizetype count) {
        std::copy(from, from + count, o);
        o += count;
    };
    for (const MergePlan::Piece& piece : plan.pieces) {
        put(in + piece.start, piece.length);
        put(v.value[piece.token].constData(), v.value[piece.token].size());
    }
    put(in + plan.tail, text.size() - plan.tail);
    return true;
}

QString MergeData(const QString& text, const RecipientSource& recipient) {
    if (text.isEmpty()) return text;
    QString merged;
    if (ApplyMergePlan(PlanMerge(text), text, recipient, merged)) return merged;
    QString current = text;
    const QStringList& tokens = MergeTokens();
    for (int i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens[i];
        if (!current.contains(token)) continue;
        // QString::replace scans once from left to right and does not rescan
        // inserted text, which is the rule for one token.
        current.replace(token, TokenValue(i, recipient));
    }
    return current;
}

}  // namespace mail
