// Where the lines of a send session go, and the texts of the SMTP and POP3
// error codes as the user reads them.
#pragma once

#include <QString>

namespace mail {

// Receives the session lines ("C> ", "S> ", "E> " and plain lines), the
// status line and the few side effects of a session. The sending window
// implements it; tests collect the lines.
class SessionOutput {
  public:
    virtual ~SessionOutput() = default;
    // A line for the session list and the session log.
    virtual void SessionLine(const QString& line) = 0;
    // A line for the on-screen session list only (not the log).
    virtual void ListLine(const QString& line) { (void)line; }
    // The status line of the sending window.
    virtual void Status(const QString& text) { (void)text; }
    // The "LError" value of section "Tech" in the settings file.
    virtual void WriteLError(const QString& text) { (void)text; }
    // Stops or starts the elapsed-time display.
    virtual void ElapsedTimer(bool running) { (void)running; }
    // Busy or normal pointer.
    virtual void BusyPointer(bool busy) { (void)busy; }
};

// The message of an SMTP client error code: the text, a blank and the code in
// parentheses ("Invalid host name specified (27108)"); "Unlisted SMTP Error: "
// and the code for a code not in the table.
QString SmtpErrorText(int code);
// The advice line written before the message of five codes; empty otherwise.
QString SmtpErrorAdvice(int code);
// SmtpErrorText, after writing an empty session line and the advice when the
// code has one.
QString ReturnErrorMessage(int code, SessionOutput& out);
// The message of a POP3 client error code; empty for a code not in the table.
QString ReturnPopError(int code);

}  // namespace mail
