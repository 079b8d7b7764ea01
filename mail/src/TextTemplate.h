// The plain text of personal messages taken apart once per run. The text is
// cut at its line breaks; a line without merge tokens is wrapped, converted
// and encoded once, a line with tokens is merged and encoded for each
// recipient. Wrapping, the conversion into a character set of fixed
// single-byte or UTF-8 form and quoted-printable all start afresh after a
// line break, so the lines put together are byte for byte the text built
// whole, provided no merged value holds a line break of its own (then the
// caller builds the message from the whole text).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <vector>

#include "mail/Merge.h"
#include "mail/OutboundMessage.h"

namespace mail {

// Remembers each field a recipient gave while one message is built, so that
// a value read for several lines (or headers) is read from the table once.
class RememberedRecipient : public RecipientSource {
  public:
    explicit RememberedRecipient(const RecipientSource& inner) : inner_(inner) {}
    QString Field(const QString& name) const override;

  private:
    const RecipientSource& inner_;
    mutable std::vector<std::pair<QString, QString>> values_;
};

// True when text in this character set can be built line by line: UTF-8,
// US-ASCII and the sets of one byte per character (ISO 8859, Windows
// 125x). Not the sets that switch state (ISO 2022) or write a byte order mark.
bool LineByLineCharset(const QString& charset);

class TextTemplate {
  public:
    // The encoded text and its transfer encoding, as the builder's
    // EncodeBody gives them for the whole text.
    struct Encoded {
        QByteArray data;
        QByteArray transferEncoding;
    };
    // How the text is to be encoded (the builder's settings).
    struct Encoding {
        bool encodingOn = false;
        QString encodingName;  // "print", "base64", ... ("printed" already read as "print")
        bool sevenBitOnly = false;
    };

    // Takes `body` (its line breaks in any form) apart for the wrap setting,
    // unless it was taken apart for the same text and setting already.
    void Prepare(const QString& body, bool wrapOn, int wrapColumn);

    // Merges the lines holding tokens for the recipient (after the
    // unsubscribe token became what it stands for in the message to the
    // recipient). False when a merged line holds a
    // line break: the text must then be built whole. A failed field read
    // propagates as RecipientReadError.
    bool Merge(const RecipientSource& recipient, const OutboundMessage& message);

    // The lines without tokens, one text (for the character set check).
    const QString& ConstantText() const { return constantText_; }
    // The merged lines, for the character set check.
    const QStringList& MergedLines() const { return merged_; }
    // The merged text with CR LF line breaks: what the whole text gives.
    QString Joined() const;

    // The merged text wrapped, converted to `charset` and encoded. False
    // when a line cannot be converted (the whole text is then built, and
    // falls back to UTF-8 as a whole).
    bool Encode(const QString& charset, const Encoding& how, Encoded& out);

  private:
    // One line wrapped and converted, and what the encoding choice needs.
    struct Unit {
        QByteArray bytes;
        QByteArray qp;  // quoted-printable of bytes (constant lines only)
        int longest = 0;
        bool eightBit = false;
        bool ok = true;
    };
    bool ConvertUnit(const QString& line, bool beforeBreak, Unit& unit);
    void EncoderFor(const QString& charset);

    QString source_;
    bool wrapOn_ = false;
    int wrapColumn_ = 0;
    bool prepared_ = false;
    QStringList lines_;
    std::vector<bool> variable_;
    std::vector<bool> unsubscribe_;  // the line holds the unsubscribe token
    std::vector<MergePlan> plans_;
    QString constantText_;
    QStringList merged_;  // per variable line, in order
    // Constant lines encoded, by character set.
    QHash<QString, std::vector<Unit>> constants_;
    QString encoderCharset_;
    enum class Form { Utf8, Latin1, Other } form_ = Form::Other;
    QStringEncoder encoder_;
    std::vector<Unit> variableUnits_;
    QString wrapped_;  // scratch
};

}  // namespace mail
