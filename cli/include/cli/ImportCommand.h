// "flockpost-cli import": the import run without a window.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <memory>

#include "cli/Arguments.h"
#include "transfer/importer/ImportRun.h"

namespace cli {

struct ImportOptions {
    QString group;
    bool create = false;
    QString file;
    bool clipboard = false;
    QString layoutFile;
    QString delimiter;  // as given; empty: chosen from the first line
    int fields = 0;     // 0: from the first line
    QString map;        // "1=EmailAddress,2=FirstName"
    bool extract = false;
    bool noDuplicateCheck = false;
    QString filtersFile;
    QString encoding;
    // Whether the first line names the fields; Auto: recognised by its names.
    enum class Header { Auto, Yes, No };
    Header header = Header::Auto;
};

// The options of "import" (help, ok and error as for every command).
struct ImportParse : CommandOptions {
    ImportOptions options;
};

// Reads the arguments that follow "import".
ImportParse ParseImportArguments(const QStringList& args);
QString ImportUsage();

// The match-up list a --map name stands for: a table field name
// ("EmailAddress", "FirstName", "FullName" ...) or a filter name ("Email
// Address", "Full Name Macro" ...), any letter case; -1 for another name.
int MatchUpListOf(const QString& name);

// Turns the options into the run's settings (reading the layout and filter
// files and probing the first line where the options leave a choice open).
// False with a message for the user on a bad option.
bool BuildImportSettings(const ImportOptions& o, const QString& clipboardText,
                         transfer::importer::ImportSettings& s, QString* error);

// The application object the command needs: a QGuiApplication when it reads
// the clipboard (offscreen without a display), else a QCoreApplication.
// argc/argv are the program's (argv[1] is "import").
std::unique_ptr<QCoreApplication> ImportApplication(int& argc, char** argv);

// The whole command; `args` are those after "import".
int ImportMain(const QStringList& args);

}  // namespace cli
