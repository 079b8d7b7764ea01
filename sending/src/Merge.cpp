#include "sending/Merge.h"

namespace sending {

MapRecipient::MapRecipient(std::initializer_list<std::pair<QString, QString>> values) {
    for (const auto& [k, v] : values) Set(k, v);
}

void MapRecipient::Set(const QString& name, const QString& value) {
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            it.value() = value.trimmed();
            return;
        }
    }
    values_.insert(name, value.trimmed());
}

QString MapRecipient::Field(const QString& name) const {
    const auto exact = values_.constFind(name);
    if (exact != values_.constEnd()) return exact.value();
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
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

QString MergeData(const QString& text, const RecipientSource& recipient) {
    if (text.isEmpty()) return text;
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

}  // namespace sending
