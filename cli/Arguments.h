// Reading flockpost-cli's command lines.
#pragma once

#include <QString>
#include <QStringList>

namespace cli {

// The value after the option args[i]: true with `out` set and `i` moved onto
// it; false when the option is the last word, with "OPTION needs a value" in
// `error` (when given).
inline bool TakeValue(const QStringList& args, qsizetype& i, QString& out, QString* error) {
    if (i + 1 >= args.size()) {
        if (error) *error = args[i] + QStringLiteral(" needs a value");
        return false;
    }
    out = args[++i];
    return true;
}

}  // namespace cli
