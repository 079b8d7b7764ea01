// The draft's contract: what each change announces, what marks the message
// modified, the body held as an editor holds it, and documents read into it.
#include <gtest/gtest.h>

#include <QStringList>

#include "messages/Draft.h"

using namespace messages;

// Defined in the documents test, so both test files print QString values the same way.
void PrintTo(const QString& s, std::ostream* os);

namespace {

// Every signal of a draft, as "Name(value)" in the order they came.
class Recorder {
  public:
    // Records every signal as text, so one EXPECT_EQ checks both which signals came and their
    // order.
    explicit Recorder(Draft& d) {
        QObject::connect(&d, &Draft::SubjectChanged, [this](const QString& v) {
            seen << QStringLiteral("Subject(") + v + ')';
        });
        QObject::connect(&d, &Draft::BodyChanged,
                         [this](const QString& v) { seen << QStringLiteral("Body(") + v + ')'; });
        QObject::connect(&d, &Draft::HtmlFileChanged,
                         [this](const QString& v) { seen << QStringLiteral("Html(") + v + ')'; });
        QObject::connect(&d, &Draft::AttachmentsChanged, [this](const QStringList& v) {
            // The paths are joined with '|' rather than a comma, since a path such as "/b, c.txt"
            // contains one.
            seen << QStringLiteral("Attachments(") + v.join('|') + ')';
        });
        QObject::connect(&d, &Draft::GroupChanged,
                         [this](const QString& v) { seen << QStringLiteral("Group(") + v + ')'; });
        QObject::connect(&d, &Draft::PriorityChanged, [this](Priority p) {
            // The priority is recorded as its number; Low shows as 2.
            seen << QStringLiteral("Priority(") + QString::number(int(p)) + ')';
        });
        QObject::connect(&d, &Draft::ModifiedChanged, [this](bool on) {
            seen << QStringLiteral("Modified(") + (on ? "true" : "false") + ')';
        });
    }
    // Swapping out the list empties it, so each check sees only what came since the previous Take.
    QStringList Take() {
        QStringList out;
        out.swap(seen);
        return out;
    }
    QStringList seen;
};

}  // namespace

TEST(Draft, StartsAsAnEmptyUnmodifiedNormalMessage) {
    Draft d;
    EXPECT_EQ(d.Content(), MessageContent());
    EXPECT_EQ(d.Priority(), Priority::Normal);
    EXPECT_FALSE(d.Modified());
}

// The first edit sends its value, then Modified(true). Later edits on an already modified draft
// send only their value.
TEST(Draft, EditsAnnounceThemselvesOnceAndMarkTheMessageModified) {
    Draft d;
    Recorder r(d);
    d.SetSubject(QStringLiteral("Hello"));
    EXPECT_EQ(r.Take(), (QStringList{"Subject(Hello)", "Modified(true)"}));
    d.SetBody(QStringLiteral("Dear all"));
    d.SetHtmlFile(QStringLiteral("/tmp/news.html"));
    EXPECT_EQ(r.Take(), (QStringList{"Body(Dear all)", "Html(/tmp/news.html)"}));
    // The same value again announces nothing.
    d.SetSubject(QStringLiteral("Hello"));
    d.SetBody(QStringLiteral("Dear all"));
    d.SetHtmlFile(QStringLiteral("/tmp/news.html"));
    EXPECT_TRUE(r.Take().isEmpty());
    EXPECT_EQ(d.Subject(), QStringLiteral("Hello"));
    EXPECT_EQ(d.Body(), QStringLiteral("Dear all"));
    EXPECT_EQ(d.HtmlFile(), QStringLiteral("/tmp/news.html"));
    // An unchanged value does not mark a saved message modified again.
    d.SetModified(false);
    d.SetSubject(QStringLiteral("Hello"));
    EXPECT_FALSE(d.Modified());
    EXPECT_EQ(r.Take(), QStringList{"Modified(false)"});
}

// These three changes are announced but never set the modified flag. The repeated SetPriority(Low)
// sends nothing.
TEST(Draft, AttachmentsGroupAndPriorityLeaveTheFlagAlone) {
    Draft d;
    Recorder r(d);
    d.SetAttachments({QStringLiteral("/a.pdf"), QStringLiteral("/b, c.txt")});
    d.SetGroup(QStringLiteral("Friends"));
    d.SetPriority(Priority::Low);
    d.SetPriority(Priority::Low);
    EXPECT_EQ(r.Take(),
              (QStringList{"Attachments(/a.pdf|/b, c.txt)", "Group(Friends)", "Priority(2)"}));
    EXPECT_FALSE(d.Modified());
    EXPECT_EQ(d.Attachments(), (QStringList{"/a.pdf", "/b, c.txt"}));
    EXPECT_EQ(d.Group(), QStringLiteral("Friends"));
    EXPECT_EQ(d.Priority(), Priority::Low);
    // Low is stored in the content as 2, the same number PriorityFromIndex maps to Low.
    EXPECT_EQ(d.Content().priority, 2);
}

TEST(Draft, ALoadedBodyLeavesTheMessageUnmodified) {
    Draft d;
    d.SetSubject(QStringLiteral("Edited"));
    ASSERT_TRUE(d.Modified());
    Recorder r(d);
    d.LoadBody(QStringLiteral("From a file"));
    // Loading a body clears the flag after announcing the text.
    EXPECT_EQ(r.Take(), (QStringList{"Body(From a file)", "Modified(false)"}));
    // Also when the text is the one it held.
    d.SetModified(true);
    d.LoadBody(QStringLiteral("From a file"));
    EXPECT_FALSE(d.Modified());
}

TEST(Draft, TheBodyIsHeldAsAnEditorHoldsIt) {
    // CR LF, lone CR and LF all become LF. In "\r\r\n\n" that is a CR, a CR LF and an LF, so three
    // LFs come out.
    EXPECT_EQ(EditorText(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(EditorText(QStringLiteral("\r\r\n\n")), QStringLiteral("\n\n\n"));
    // Line and paragraph separators and the two noncharacters U+FDD0 and U+FDD1 become LF. A
    // no-break space becomes a plain space; a tab stays.
    EXPECT_EQ(EditorText(QString::fromUtf16(u"a\u2028b\u2029c\uFDD0d\uFDD1e")),
              QStringLiteral("a\nb\nc\nd\ne"));
    EXPECT_EQ(EditorText(QString::fromUtf16(u"no\u00A0break")), QStringLiteral("no break"));
    EXPECT_EQ(EditorText(QStringLiteral("tab\there")), QStringLiteral("tab\there"));
    Draft d;
    d.SetBody(QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(d.Body(), QStringLiteral("one\ntwo"));
    // The same text in another form is no change.
    Recorder r(d);
    // "one\rtwo" becomes the held "one\ntwo", so nothing is announced.
    d.SetBody(QStringLiteral("one\rtwo"));
    EXPECT_TRUE(r.Take().isEmpty());
}

TEST(Draft, ClearEmptiesTheMessageButKeepsGroupAndPriority) {
    Draft d;
    d.SetGroup(QStringLiteral("Clients"));
    d.SetPriority(Priority::High);
    d.SetSubject(QStringLiteral("S"));
    d.SetBody(QStringLiteral("B"));
    d.SetHtmlFile(QStringLiteral("/h.html"));
    d.SetAttachments({QStringLiteral("/a")});
    Recorder r(d);
    d.Clear();
    EXPECT_EQ(r.Take(),
              (QStringList{"Subject()", "Attachments()", "Body()", "Html()", "Modified(false)"}));
    MessageContent expected;
    expected.group = QStringLiteral("Clients");
    // High is stored as priority 0.
    expected.priority = 0;
    EXPECT_EQ(d.Content(), expected);
    EXPECT_FALSE(d.Modified());
}

TEST(Draft, LoadTakesWhatTheDocumentHasAndLeavesTheRest) {
    Draft d;
    d.SetGroup(QStringLiteral("Clients"));
    d.SetSubject(QStringLiteral("kept"));
    ParsedMessage p;
    p.body = QStringLiteral("line 1\r\nline 2");
    // 7 is not a valid index for PriorityFromIndex, so Load ignores it and Normal stays.
    p.priority = 7;  // not a priority: passed over
    p.attachments = QStringList{QStringLiteral("/x.pdf")};
    // Only the items the parsed message has are taken. The subject and group set before survive,
    // and the body's CR LF is turned into LF.
    d.Load(p);
    EXPECT_EQ(d.Subject(), QStringLiteral("kept"));
    EXPECT_EQ(d.Group(), QStringLiteral("Clients"));
    EXPECT_EQ(d.Priority(), Priority::Normal);
    EXPECT_EQ(d.Body(), QStringLiteral("line 1\nline 2"));
    EXPECT_EQ(d.Attachments(), QStringList{QStringLiteral("/x.pdf")});
    EXPECT_FALSE(d.Modified());

    // A whole document: every item, in the document's order.
    MessageContent c;
    c.subject = QStringLiteral("Spring news");
    c.group = QStringLiteral("Friends");
    c.priority = 2;
    c.htmlFile = QStringLiteral("/news.html");
    c.attachments = QStringList{QStringLiteral("/a.pdf"), QStringLiteral("/b.txt")};
    c.body = QStringLiteral("Dear !*FIRST_NAME*!,\nbye");
    // Created after the first Load, so only the second Load's signals are recorded.
    Recorder r(d);
    d.Load(ParseDocument(DocumentBytes(FormatDocument(c, QDateTime::currentDateTime(), false))));
    EXPECT_EQ(d.Content(), c);
    // The signals follow the order of the items in a written document (ATTACHMENTS, GROUP,
    // SUBJECT, PRIORITY, HTML, then MESSAGE), and the content comes back equal.
    EXPECT_EQ(r.Take(),
              (QStringList{"Attachments(/a.pdf|/b.txt)", "Group(Friends)", "Subject(Spring news)",
                           "Priority(2)", "Html(/news.html)", "Body(Dear !*FIRST_NAME*!,\nbye)"}));
}

TEST(Draft, PriorityNumbers) {
    // Indices 0 to 2 map to High, Normal and Low; any other index falls back to Normal.
    EXPECT_EQ(PriorityFromIndex(0), Priority::High);
    EXPECT_EQ(PriorityFromIndex(1), Priority::Normal);
    EXPECT_EQ(PriorityFromIndex(2), Priority::Low);
    EXPECT_EQ(PriorityFromIndex(-1), Priority::Normal);
    EXPECT_EQ(PriorityFromIndex(3), Priority::Normal);
    // Lets callers tell a real index from one that only fell back to Normal.
    EXPECT_TRUE(IsPriorityIndex(2));
    EXPECT_FALSE(IsPriorityIndex(3));
}

TEST(Draft, OnlyAnOfferedGroupIsTaken) {
    Draft d;
    const QStringList offered = {QStringLiteral("Friends"), QStringLiteral("Clients")};
    // While an offer predicate is set, SetGroup and Load take only groups it accepts.
    d.SetGroupOffer([&](const QString& g) { return offered.contains(g); });
    Recorder r(d);
    d.SetGroup(QStringLiteral("Friends"));
    // A group outside the offer is dropped without a signal, and the previous group stays.
    d.SetGroup(QStringLiteral("Gone"));
    EXPECT_EQ(d.Group(), QStringLiteral("Friends"));
    ParsedMessage p;
    p.group = QStringLiteral("Gone");
    p.subject = QStringLiteral("Old");
    // A rejected group does not stop Load from taking the other items, so the subject still
    // arrives.
    d.Load(p);
    EXPECT_EQ(d.Group(), QStringLiteral("Friends"));
    EXPECT_EQ(r.Take(), (QStringList{"Group(Friends)", "Subject(Old)"}));
    // Without an offer every group is taken.
    d.SetGroupOffer({});
    d.SetGroup(QStringLiteral("Gone"));
    EXPECT_EQ(d.Group(), QStringLiteral("Gone"));
}
