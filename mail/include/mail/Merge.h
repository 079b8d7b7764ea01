// The merge engine: replaces the 22 merge tokens ("!*FIRST_NAME*!" and so on)
// by the values of one recipient record.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace mail {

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
    // A record has some twenty fields: a list is quicker than a hash.
    struct Entry {
        QString key;     // as first set
        QString folded;  // the key as a comparison without regard to case sees it
        QString value;
    };
    std::vector<Entry> entries_;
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

// Where the tokens of a text are, for merging it for many recipients in one
// pass. Not usable for a text whose tokens touch or could be completed by a
// value; MergeData then replaces token by token.
struct MergePlan {
    struct Piece {
        qsizetype start, length;  // the text before the token
        int token;                // its place in MergeTokens()
    };
    std::vector<Piece> pieces;
    qsizetype tail = 0;  // where the text after the last token starts
    bool usable = false;
};
MergePlan PlanMerge(const QString& text);

// The token values of one recipient, each read on first use.
struct MergeValues {
    QString value[22];
    bool known[22] = {};
    bool plain[22] = {};  // the value holds no '!' and no '*'
};

// Merges `text` by its plan into `out`: the same as MergeData when it
// returns true. False when the plan is not usable or a value holds '!' or
// '*' (then MergeData must be used). `values`, when given, holds one value
// per token, read on first use and kept for the next text of the same
// recipient.
bool ApplyMergePlan(const MergePlan& plan, const QString& text, const RecipientSource& recipient,
                    QString& out, MergeValues* values = nullptr);

}  // namespace mail
