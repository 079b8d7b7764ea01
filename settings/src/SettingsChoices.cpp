/*
 * Maps the fixed choices of the settings dialogs to and from the values the settings record
 * stores. Each list is a function-local static built on first use. Each index lookup falls back to
 * a fixed entry rather than failing, so a stored value that no list offers still selects
 * something.
 */
#include "settings/SettingsChoices.h"

namespace settings {

int TimeoutSeconds(int position) {
    return 30 * (position + 1);
}

// Two positions per minute: position 4 is minutes 2 and even, so "2 Minutes 30 Seconds". Position
// 0 has minutes 0, giving "30 Seconds", and position 2 has its own label.
QString TimeoutLabel(int position) {
    const int minutes = (position + 1) / 2;
    const bool half = position % 2 == 0;
    if (minutes == 0) return QStringLiteral("30 Seconds");
    if (position == 2) return QStringLiteral("1 minute 30 Seconds");
    QString text = QString::number(minutes) +
                   (minutes == 1 ? QStringLiteral(" Minute") : QStringLiteral(" Minutes"));
    if (half) text += QStringLiteral(" 30 Seconds");
    return text;
}

// Compares exact text, so " 120" or "120.0" matches no position and falls back to 9 (300 seconds).
int TimeoutPosition(const QString& timeout) {
    for (int p = 0; p < kTimeoutPositions; ++p)
        if (timeout == QString::number(TimeoutSeconds(p))) return p;
    return 9;
}

const QStringList& GroupLetSizes() {
    static const QStringList sizes = {"5", "10", "15", "20", "25", "50", "75", "100", "500"};
    return sizes;
}

// Stops at the first non-digit, so "25 per GroupLet" reads 25. Stopping once past 100000 keeps
// long digit runs from overflowing, and such a value matches no size.
int GroupLetSizeIndex(const QString& size) {
    // Read as a number the way a loose conversion would: leading digits.
    int value = 0;
    bool any = false;
    for (const QChar c : size.trimmed()) {
        if (!c.isDigit()) break;
        value = value * 10 + c.digitValue();
        any = true;
        if (value > 100000) break;
    }
    if (any)
        for (int i = 0; i < GroupLetSizes().size(); ++i)
            if (GroupLetSizes()[i].toInt() == value) return i;
    return 4;
}

const QStringList& PauseChoices() {
    static const QStringList pauses = {"0 Seconds", "5 Seconds",  "30 Seconds", "1 Minute",
                                       "5 Minutes", "10 Minutes", "30 Minutes", "1 Hour"};
    return pauses;
}

const std::vector<CharacterSet>& CharacterSets() {
    static const std::vector<CharacterSet> sets = {
        {"Western European / Americas (Windows)", "windows-1252"},
        {"Western European / Americas (ISO)", "iso-8859-1"},
        {"Central European (Windows)", "windows-1250"},
        {"Central European (ISO)", "iso-8859-2"},
        {"Turkish (Windows)", "windows-1254"},
        {"Turkish (ISO)", "iso-8859-3"},
        {"Baltic (Windows)", "windows-1257"},
        {"Baltic (ISO)", "iso-8859-4"},
        {"Cyrillic (Windows)", "windows-1251"},
        {"Cyrillic (ISO)", "iso-8859-5"},
        {"Cyrillic (KOI8-R)", "KOI8-r"},
        {"Cyrillic (KOI8-U)", "KOI8-u"},
        {"Arabic (Windows)", "windows-1256"},
        {"Greek (Windows)", "windows-1253"},
        {"Greek (ISO)", "iso-8859-7"},
        {"Latin 5 (ISO-8859-9)", "iso-8859-9"},
        {"Latin 6 (ISO-8859-10)", "iso-8859-10"},
        {"Japanese (EUC-JP)", "euc-jp"},
        {"Japanese (ISO)", "iso-2022-jp"},
        {"Korean (EUC-KR)", "euc-kr"},
        {"Korean (ISO)", "iso-2022-kr"},
        {"Chinese (BIG5)", "big5"},
        {"Simplified Chinese (GB)", "gb2312"},
        {"Unicode (UTF-8)", "utf-8"},
    };
    return sets;
}

// An exact, case-sensitive match wins. "iso-8859-6" selects the Arabic (Windows) entry, index 12,
// through a second lookup; any other name selects the first entry.
int CharacterSetIndex(const QString& name) {
    const auto& sets = CharacterSets();
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i].name == name) return static_cast<int>(i);
    if (name == QLatin1String("iso-8859-6"))
        return CharacterSetIndex(QStringLiteral("windows-1256"));
    return 0;
}

const QStringList& TextEncodingChoices() {
    static const QStringList choices = {"None", "Printed Quotable", "Base 64"};
    return choices;
}

// Exact match only: "printed" or " base64" shows as "None".
int TextEncodingIndex(const QString& stored) {
    if (stored == QLatin1String("print")) return 1;
    if (stored == QLatin1String("base64")) return 2;
    return 0;
}

QString TextEncodingValue(int index) {
    if (index == 1) return QStringLiteral("print");
    if (index == 2) return QStringLiteral("base64");
    return QStringLiteral("none");
}

const QStringList& HtmlEncodingChoices() {
    static const QStringList choices = {"None", "Base 64"};
    return choices;
}

// Any value other than exactly "none" shows as "Base 64", and saving index 1 writes "base64".
int HtmlEncodingIndex(const QString& stored) {
    return stored == QLatin1String("none") ? 0 : 1;
}

QString HtmlEncodingValue(int index) {
    return index == 0 ? QStringLiteral("none") : QStringLiteral("base64");
}

// Text beyond int range already fails toInt; on any failure *width is left unchanged.
bool ParseWrapWidth(const QString& text, qint16* width) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < -32768 || v > 32767) return false;
    *width = static_cast<qint16>(v);
    return true;
}

}  // namespace settings
