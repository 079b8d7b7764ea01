// Spelling: Hunspell with a main dictionary and the user dictionary
// "custom.dct" (one word a line), and the walk over a text that finds the
// words to question.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class Hunspell;

namespace messages {

// The system's English dictionary (".dic" path; its ".aff" lies beside it),
// or empty when none is installed.
QString SystemEnglishDictionary();

// The main dictionary for the `Dictionary` setting: when the setting is empty,
// `programFolder` + "fk_ae.dct" is stored into it. A setting naming a
// Hunspell ".dic" (with its ".aff" beside it) that exists is used; anything
// else, "fk_ae.dct" included, gives the system's English dictionary.
QString ResolveMainDictionary(QString& dictionarySetting, const QString& programFolder);

struct SpellOptions {
    bool ignoreNumbers = true;     // words holding digits
    bool ignoreMixedCase = false;  // "McDonald", "iPhone"
    bool ignoreUpperCase = false;  // "NASA"
};

class Speller {
  public:
    // Loads the main dictionary (a ".dic" path) and the user dictionary file
    // (created when a word is first added). A main dictionary that cannot be
    // loaded leaves the speller without one: every word is then accepted.
    Speller(const QString& mainDic, const QString& userDic);
    ~Speller();
    Speller(const Speller&) = delete;
    Speller& operator=(const Speller&) = delete;

    bool Ready() const { return bool(h_); }
    bool Check(const QString& word) const;
    QStringList Suggest(const QString& word) const;
    // Adds the word to the user dictionary file and to this speller. False
    // when the file could not be written.
    bool AddToUserDictionary(const QString& word);
    // Accepts the word for this speller's life (Ignore All).
    void IgnoreAlways(const QString& word);

  private:
    std::unique_ptr<Hunspell> h_;
    QString userDic_;
    QStringList ignored_;
};

// A word of a text: where it starts and how long it is.
struct WordSpan {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The words of the text (letters, digits and inner apostrophes), skipping
// web and mail addresses.
QList<WordSpan> Words(const QString& text);

// True when the word is to be questioned: not skipped by the options and not
// accepted by the speller.
bool IsMisspelt(const Speller& speller, const QString& word, const SpellOptions& options);

// The next misspelt word at or after `from`; unset start -1 when none.
WordSpan NextMisspelt(const Speller& speller, const QString& text, qsizetype from,
                      const SpellOptions& options);

}  // namespace messages
