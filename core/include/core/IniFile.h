// The settings file "ew.dat": INI sections of "key=value" lines, UTF-8, CR LF line ends.
//
// Matching rules (those of the classic private profile routines):
//  - section and key names match without regard to case; the first matching section wins,
//    and within it the first matching key;
//  - on reading, blanks (spaces, tabs) around the value are removed, then a value wholly
//    enclosed in one pair of double quotes loses them; at most 127 characters come back;
//  - on writing, an existing key is rewritten in place (other lines stay byte for byte);
//    a missing key is added at the end of its section, a missing section at the end of
//    the file, a missing file is created.
//
// Every write replaces the file atomically (WriteFileAtomically, shell/AtomicFile.h) and
// leaves it readable and writable by its owner only (0600).
// A section, key or value holding CR, LF or NUL is refused, as are a section name holding
// "]" and a key holding "=" or starting with "[", so no value can forge another line.
#pragma once

#include <QString>
#include <QStringList>

namespace core {

// Longest value ReadIniValue returns; longer values are cut.
inline constexpr int kIniValueMaxChars = 127;

// The value of [section] key, or `def` when the file, section or key is missing or the
// value is empty after trimming.
QString ReadIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& def);

// Writes [section] key=value. False when the value is refused or the file cannot be
// written; the file is then unchanged.
bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                   const QString& value);

// True when section, key and value may be written (see the rules above).
bool IniEntryAllowed(const QString& section, const QString& key, const QString& value);

// The file held in memory, for callers that write many keys at once (SaveData):
// load, set values, save once.
class IniDocument {
  public:
    // Loads `file`; a missing file gives an empty document. A file that exists but cannot
    // be read gives an empty document that refuses to save (it would lose the file).
    explicit IniDocument(const QString& file);

    // Same rules as ReadIniValue.
    QString Value(const QString& section, const QString& key, const QString& def) const;

    // Same rules as WriteIniValue, in memory. False when refused (document unchanged).
    bool SetValue(const QString& section, const QString& key, const QString& value);

    // Writes the document over the file atomically. False on failure (file unchanged).
    bool Save() const;

    // The document as it would be written.
    QByteArray Bytes() const;

  private:
    int FindSection(const QString& section) const;  // index of the header line, or -1
    int SectionEnd(int header) const;               // index after the section's last line
    int FindKey(int header, const QString& key) const;

    QString file_;
    QStringList lines_;
    bool unreadable_ = false;
};

}  // namespace core
