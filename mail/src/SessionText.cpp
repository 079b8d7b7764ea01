/*
 * Turns the numeric error codes of the SMTP and POP3 clients into readable text. SMTP codes are
 * looked up in one table that holds a message and, for some codes, advice for the user; POP3 codes
 * are mapped by a switch. ReturnErrorMessage writes any advice to the session output after a blank
 * line and returns the message text.
 */
#include "mail/SessionText.h"

namespace mail {

namespace {
// advice is null for codes that have only a message.
struct SmtpError {
    int code;
    const char* text;
    const char* advice;
};

// Searched linearly by FindSmtp, which returns the first entry with a matching code; a code
// missing from the table gets the unlisted text.
const SmtpError kSmtpErrors[] = {
    {27101, "Network subsystem failed to initialize", nullptr},
    {27103, "No handles available to this process", nullptr},
    {27104, "Invalid handle passed to function", nullptr},
    {27105, "Invalid handle passed to function", nullptr},
    {27106, "Memory allocation failed", nullptr},
    {27107, "Invalid parameter passed to function", nullptr},
    {27108, "Invalid host name specified",
     "Please check that you have entered the correct SMTP server address and that you are online"},
    {27109, "Invalid socket descriptor passed to function", nullptr},
    {27110, "Unable to establish connection with server", nullptr},
    {27111, "Operation timed out waiting for response from server", nullptr},
    {27112, "Invalid response from server", nullptr},
    {27113, "Failed to read data from server", nullptr},
    {27114, "Failed to write data to server",
     "Please make sure that your Internet Connection is functioning correctly before trying "
     "again"},
    {27115, "Operation should be retried", nullptr},
    {27116, "Internal buffer overflow", nullptr},
    {27117, "Connection to server is closed", nullptr},
    {27118, "Blocking operation in progress", nullptr},
    {27119, "Operation canceled by client", nullptr},
    {27120, "No return address specified",
     "Please check that you are using the proper From email address for this SMTP Server"},
    {27121, "No valid recipients specified",
     "All of the people you tried to send mail to were rejected by your mail server - please "
     "check that you are using the correct SMTP server (and Authentication details if required) "
     "before trying again"},
    {27122, "Remote host receiving message data", nullptr},
    {27123, "No message message data received", nullptr},
    {27124, "Invalid address format specified", nullptr},
    {27128, "SMTP Server does not support extended commands", nullptr},
    {27129, "SMTP Server not available at this time", nullptr},
    {27130, "Command aborted by server", nullptr},
    {27131, "Insufficient storage space for message on the specified SMTP Mail Server", nullptr},
    {27132, "Invalid or unrecognized command", nullptr},
    {27133, "Invalid command sequence", nullptr},
    {27134, "Recipient Mailbox Is invalid Or unavailable", nullptr},
    {27135, "The Specified SMTP Server will not relay messages",
     "Please make sure that you are using the proper SMTP Email Server for this mailing"},
    {27136, "Server transaction failed", nullptr},
    {27137, "Unexpected result code returned by server", nullptr},
};

const SmtpError* FindSmtp(int code) {
    for (const auto& e : kSmtpErrors)
        if (e.code == code) return &e;
    return nullptr;
}
}  // namespace

// For example, 27108 gives "Invalid host name specified (27108)", and an unlisted 42 gives
// "Unlisted SMTP Error: 42".
QString SmtpErrorText(int code) {
    const SmtpError* e = FindSmtp(code);
    if (!e) return QStringLiteral("Unlisted SMTP Error: ") + QString::number(code);
    return QLatin1String(e->text) + QStringLiteral(" (") + QString::number(code) + QLatin1Char(')');
}

// Empty both for unlisted codes and for listed codes that have no advice.
QString SmtpErrorAdvice(int code) {
    const SmtpError* e = FindSmtp(code);
    return e && e->advice ? QLatin1String(e->advice) : QString();
}

// The advice reaches out before the message is returned, so it appears in the session ahead of
// whatever the caller does with the returned text.
QString ReturnErrorMessage(int code, SessionOutput& out) {
    const QString advice = SmtpErrorAdvice(code);
    if (!advice.isEmpty()) {
        out.SessionLine(QString());
        out.SessionLine(advice);
    }
    return SmtpErrorText(code);
}

// Every code from 26701 to 26709 shares one message, and codes outside 26701 to 26722 give an
// empty string.
QString ReturnPopError(int code) {
    if (code >= 26701 && code <= 26709)
        return QStringLiteral("Network subsystem failed to initialize");
    switch (code) {
        case 26710:
            return QStringLiteral("Unable to establish connection with server");
        case 26711:
            return QStringLiteral("Operation timed out waiting for response from server");
        case 26712:
            return QStringLiteral("Invalid response from server");
        case 26713:
            return QStringLiteral("Failed to read data from server");
        case 26714:
            return QStringLiteral("Failed to write data to server");
        case 26715:
            return QStringLiteral("Operation should be retried");
        case 26716:
            return QStringLiteral("Internal buffer overflow");
        case 26717:
            return QStringLiteral("Connection to server is closed");
        case 26718:
            return QStringLiteral("Blocking operation in progress");
        case 26719:
            return QStringLiteral("Operation canceled by client");
        case 26720:
            return QStringLiteral(
                "Unable to login to server, check that your username and password are correct");
        case 26721:
            return QStringLiteral("Not logged in to server");
        case 26722:
            return QStringLiteral("Invalid message identifier specified");
        default:
            return QString();
    }
}

}  // namespace mail
