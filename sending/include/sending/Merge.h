// The merge engine: replaces the 22 merge tokens ("!*FIRST_NAME*!" and so on)
// by the values of one recipient record.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace sending {

// Read access to one recipient record by field name ("EmailAddress",
// "FirstName", ..., "Field4"; names match without regard to case). Values come
// back without leading or trailing blanks. A failed read throws
// RecipientReadError.
class RecipientSource {
  public:
    virtual ~RecipientSource() = default;
    virtual QString Field(const QString& name) const = 0;
};

struct RecipientReadError : std::runtime_error {
    RecipientReadError(int number, const std::string& description)
        : std::runtime_error(description), number(number) {}
    int number;
};

// A recipient held in memory (tests, previews of hand-made records).
class MapRecipient : public RecipientSource {
  public:
    MapRecipient() = default;
    MapRecipient(std::initializer_list<std::pair<QString, QString>> values);
    void Set(const QString& name, const QString& value);
    QString Field(const QString& name) const override;

  private:
    QHash<QString, QString> values_;  // keys as first set
};

// The 22 tokens in the order they are processed.
const QStringList& MergeTokens();

// True when at least one of the 22 tokens occurs in the text (exact,
// case-sensitive). False for an empty text.
bool HasMergeData(const QString& text);

// The text with every token replaced by the recipient's value, token by token
// in table order; each token is replaced in one left-to-right scan, so a value
// is rescanned only by later tokens. Values are inserted verbatim. A failed
// field read propagates as RecipientReadError.
QString MergeData(const QString& text, const RecipientSource& recipient);

}  // namespace sending
