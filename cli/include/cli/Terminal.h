// What flockpost-cli writes: UTF-8 text to a standard stream, and a progress
// line on a terminal's standard error that messages replace.
#pragma once

#include <QString>

#include <cstdio>

namespace cli {

// Writes `text` to `f` as UTF-8, unchanged.
void Print(FILE* f, const QString& text);

// One counter line on standard error, redrawn in place. Does nothing when
// standard error is not a terminal.
class ProgressLine {
  public:
    ProgressLine();

    // True on every `every`-th call while standard error is a terminal: time
    // to build and show the line again.
    bool Due(quint64 every);

    // Replaces the line with `text`.
    void Show(const QString& text);

    // Removes the line, if one is shown.
    void Clear();

    // Clears the line and writes "flockpost-cli: TEXT" on a line of its own,
    // with CR LF in the text as LF.
    void Message(const QString& text);

  private:
    bool tty_;
    bool shown_ = false;
    quint64 calls_ = 0;
};

}  // namespace cli
