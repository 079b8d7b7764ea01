// What sitejump does with its command line: which targets it hands to the
// desktop and which it refuses. No GUI; QtCore only.
#pragma once

#include <QString>
#include <QStringList>

namespace sitejump {

// How a target is handled.
enum class Verdict {
    Nothing,  // empty command line: end at once, open nothing, say nothing
    Open,     // hand `opened` to the desktop
    Missing,  // a file or folder that does not exist
    Refused,  // a launcher, program, script or an address kind we don't open
};

struct Decision {
    Verdict verdict = Verdict::Nothing;
    QString opened;   // Open: the address or absolute path handed on
    QString message;  // Missing and Refused: the line to show the user
};

// The target: the arguments joined by single spaces, so an unquoted path with
// spaces arrives whole, as one string, just as a quoted one does.
QString TargetFromArguments(const QStringList& arguments);

// Decides what to do with a target:
//  - "http:", "https:" and "mailto:" addresses (any letter case) open as they
//    are; "www." addresses open as "http://www....";
//  - a "file:" address or a path (relative paths against the current folder)
//    opens when it names an existing document or folder;
//  - a desktop launcher (".desktop"), an executable file, a script (a file
//    beginning "#!" or of a script or program type), any other address kind,
//    and a file that doesn't exist are refused with a message.
Decision Decide(const QString& target);

}  // namespace sitejump
