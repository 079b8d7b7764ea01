// The message builder: turns the outbound message into one MIME message for
// one recipient (personal mode) or one batch (bulk mode) and hands it to the
// mail connection.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "mail/Merge.h"
#include "mail/MimeWriter.h"
#include "mail/OutboundMessage.h"
#include "mail/SessionText.h"

namespace mail {

// The clock and identifiers a message takes; tests fix them for byte-exact
// output.
struct BuildEnvironment {
    std::function<QByteArray()> dateString;                             // RFC 5322 date of "now"
    std::function<qint64()> tickCount;                                  // milliseconds, any origin
    std::function<double()> secondsSinceMidnight;                       // local time
    std::function<int()> random31188;                                   // 1 .. 31188
    std::function<QByteArray(const QString& senderAddress)> messageId;  // "<...>"
    // The real clock and a random generator.
    static BuildEnvironment System();
};

// The DATA step of the connection.
class MessageSubmitter {
  public:
    virtual ~MessageSubmitter() = default;
    // Transfers the message (not yet dot-stuffed; any line ends). Returns the
    // completion status: 0 when the server answered the end of data with 2xx.
    virtual int SubmitMessage(const QByteArray& message) = 0;
    virtual int ErrorCode() const = 0;
    virtual void ClearError() = 0;
    virtual int ReplyCode() const = 0;
    virtual QString ReplyText() const = 0;
};

// One inline picture: the file and its content identifier.
struct InlineImage {
    QString path;
    QString cid;
};

// The content type of an attached file by its name's ending (gif, jpg, jpeg,
// bmp, wav, avi, mp3, mpeg, swf, pdf, txt, htm, html); "txt", "htm" and "html"
// carry "; charset=" and the character set. Any other file gets the type its
// extension names in the shared MIME database ("application/octet-stream"
// when unknown). `path` is left trimmed and lower-cased.
QString GetContentType(QString& path, const QString& charset);

// One mailbox for From, To or Reply-To: `name <address>`, or the bare
// address when the name is blank. Whatever the name holds, the value names
// exactly this one address: control characters become blanks; a name with
// any character outside RFC 5322 atoms (" \ , < > ( ) : ; @ [ ] . ...) is
// written as a quoted-string with " and \ escaped; a name with 8-bit text or
// "=?" is written as encoded words, so no reader decodes it into something
// it does not say. A name enclosed in one pair of double quotes is read
// without them. Of the address text one address is kept: the part inside
// "<>" when it has them, up to the first blank, "," or ";", without the
// characters that delimit an address.
// With `quoteName` a plain name is written as a quoted-string too.
QByteArray MailboxHeader(const QString& name, const QString& address, const QString& charset,
                         bool quoteName = false);

// True when the file starts like a GIF, JPEG, PNG, BMP or WebP picture.
bool IsImageFile(const QString& path);

class TextTemplate;

class MessageBuilder {
  public:
    MessageBuilder(OutboundMessage& message, SessionOutput& out, BuildEnvironment env);
    ~MessageBuilder();

    // Empties the per-run reuse store (start of a send run).
    void ResetCacheVars();

    // Builds the complete message. `recipient` is the current record in
    // personal mode, nullptr in bulk mode. False when the message cannot be
    // built correctly (a merge field that cannot be read, an attachment that
    // cannot be read); the reason has been written to the session.
    bool BuildMessage(const RecipientSource* recipient, QByteArray& out);

    // Builds and hands over one message; true when the server accepted it.
    bool SendToServer(const RecipientSource* recipient, MessageSubmitter& submitter);

    // Rewrites one local picture reference ("src=" or the first
    // "background=") of the HTML to "cid:". The HTML file's folder resolves
    // relative references. False when no further reference is usable. A
    // reference holding merge tokens is merged for `recipient` first
    // and taken only when it then names a picture inside the HTML file's
    // folder; otherwise (and in bulk mode) it is left as it is and the search
    // goes on.
    bool FindImage(QString& html, QString& cid, QString& file,
                   const RecipientSource* recipient = nullptr);
    bool FindBackground(QString& html, QString& cid, QString& file,
                        const RecipientSource* recipient = nullptr);

    // Whether the plain text of personal messages is taken apart once per
    // run and only its lines with merge tokens are built for each recipient
    // (on by default). Off, every message is built from the whole text; the
    // bytes are the same either way.
    void SetTextTemplate(bool on) { templateOn_ = on; }
    // True when the last message's text was built line by line.
    bool LastTextTemplated() const { return lastTemplated_; }

    // A server that does not take 8-bit data (no 8BITMIME): text that would go
    // out as "8bit" is sent quoted-printable instead.
    void SetSevenBitOnly(bool on);

    // The charset the last built message was labelled with.
    const QString& LastCharset() const { return lastCharset_; }
    const QList<InlineImage>& InlineImages() const { return inline_; }

  private:
    struct EncodedBody {
        QByteArray data;
        QByteArray transferEncoding;
    };
    struct AttachmentPart {
        QByteArray contentType;
        QByteArray disposition;
        QByteArray data;         // base64
        QByteArray textCharset;  // "us-ascii", "utf-8" or "" (other bytes)
    };

    // The texts of one message as they are merged and built.
    struct MessageTexts {
        QString html;
        bool hasHtml = false;
        QString body;
        QString subject;
        bool templated = false;  // the body is in template_, merged line by line
    };
    // What is built once per run for one character set and then reused.
    struct RunCache {
        QString charset;
        QByteArray from, subject, bulkTo, org;
        EncodedBody text;
        QString wrapped;
    };

    void NormalizeEncodingNames();
    bool ReadTexts(MessageTexts& t);
    void FindPictures(QString& html, const RecipientSource* recipient);
    bool ResolveMergedPicture(const QString& ref, const RecipientSource& recipient,
                              QString& path) const;
    bool MergeTexts(const RecipientSource& recipient, MessageTexts& t);
    // Chooses the message's character set; a new one empties the run cache.
    QString SetCharset(const QStringList& perMessage, const QStringList& perRun);
    void SetHeaders(MimePart& root, const RecipientSource* recipient, const QString& toName,
                    const QString& toAddress, const QString& subject, const QString& charset);
    EncodedBody TextPart(const QString& body, bool personal, const QString& charset);
    // The single, alternative, related or mixed layout with every part.
    bool AssembleBody(MimePart& root, const RecipientSource* recipient, const MessageTexts& t,
                      const EncodedBody& textPart, const QString& charset);
    bool ResolvePicture(const QString& ref, QString& path) const;
    QString MakeCid(const QString& file);
    // Rewrites html[refStart, refEnd) to "cid:" and the picture's id: freshId,
    // or the id of an inline image already taken from the same file (cid is
    // then "1"). file receives path.
    void PointAtCid(QString& html, qsizetype refStart, qsizetype refEnd, const QString& path,
                    const QString& freshId, QString& cid, QString& file) const;
    EncodedBody EncodeBody(const QByteArray& bytes, QString encodingName, bool encodingOn);
    bool LoadAttachment(const QString& path, const QString& charset, AttachmentPart& part,
                        bool inlineImage);
    bool Xsenddata(MimePart& root, const RecipientSource* recipient, const QString& charset);
    QString ChooseCharset(const QStringList& texts, const QStringList& runTexts);
    // True when the message's character set allows building the text line by line.
    bool TemplateCharset();

    OutboundMessage& m_;
    SessionOutput& out_;
    BuildEnvironment env_;

    // Per-run reuse store.
    RunCache cache_;
    bool textHasTokens_ = false;
    bool subjectHasTokens_ = false;
    bool flagsKnown_ = false;
    QHash<QString, AttachmentPart> attachmentCache_;
    bool sevenBitOnly_ = false;
    QString runTextsCharset_;
    bool runTextsFit_ = false;
    bool templateOn_ = true;
    bool lastTemplated_ = false;
    int templateCharset_ = -1;  // TemplateCharset(), -1 until known
    std::unique_ptr<TextTemplate> template_;

    // Per-message state.
    QList<InlineImage> inline_;
    QString lastCharset_;
};

}  // namespace mail
