// The fixed choices the settings dialogs offer and how each maps to the
// value stored in the settings record: server time-out positions, GroupLet
// sizes and pauses, character sets and transfer encodings.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace settings {

// Time-out slider: positions 0 to 19 stand for 30 * (position + 1) seconds.
constexpr int kTimeoutPositions = 20;
int TimeoutSeconds(int position);
// "30 Seconds", "1 Minute", "1 minute 30 Seconds", ... "10 Minutes".
QString TimeoutLabel(int position);
// The position whose seconds equal `timeout` compared as text ("30" to
// "600"); 9 ("5 Minutes") when none does.
int TimeoutPosition(const QString& timeout);

// "5", "10", "15", "20", "25", "50", "75", "100", "500".
const QStringList& GroupLetSizes();
// The index of the size whose number equals `size` read as a number; the
// index of "25" when none does.
int GroupLetSizeIndex(const QString& size);

// "0 Seconds" ... "1 Hour"; the setting stores the index.
const QStringList& PauseChoices();

struct CharacterSet {
    QString shown;  // "Western European / Americas (Windows)"
    QString name;   // "windows-1252"
};
// The character sets offered for messages, in the order shown; the last is
// Unicode ("utf-8").
const std::vector<CharacterSet>& CharacterSets();
// The entry that `name` selects: an exact match, "iso-8859-6" for "Arabic
// (Windows)", else 0.
int CharacterSetIndex(const QString& name);

// Text encodings: "None", "Printed Quotable", "Base 64" for "none", "print",
// "base64"; anything else shows as "None".
const QStringList& TextEncodingChoices();
int TextEncodingIndex(const QString& stored);
QString TextEncodingValue(int index);
// HTML encodings: "None" for "none", "Base 64" for anything else.
const QStringList& HtmlEncodingChoices();
int HtmlEncodingIndex(const QString& stored);
QString HtmlEncodingValue(int index);

// The wrap width box as the settings record can hold it: a whole number from
// -32768 to 32767, else nothing.
bool ParseWrapWidth(const QString& text, qint16* width);

}  // namespace settings
