// "flockpost-cli export": the export run without a window.
#pragma once

#include <QString>
#include <QStringList>

#include "cli/Arguments.h"
#include "transfer/exporter/ExportRun.h"

namespace cli {

// The options of "export" (help, ok and error as for every command).
struct ExportParse : CommandOptions {
    bool exclusionList = false;  // --exclusion-list, else --group
    QString filtersFile;
    transfer::exporter::ExportSettings settings;
};

// Reads the arguments that follow "export". Field names are the export
// view's labels ("Email Address", "Full Name") or the table's field names
// ("EmailAddress"), any letter case; without --fields every field is written.
ExportParse ParseExportArguments(const QStringList& args);
QString ExportUsage();

// The whole command; `args` are those after "export".
int ExportMain(const QStringList& args);

}  // namespace cli
