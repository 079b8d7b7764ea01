// Adding, changing, listing and deleting recipients.
#include "Fixture.h"

namespace groups::testing {
namespace {

// Each test starts with an empty group "Friends".
class GroupsRecipients : public DataFolder {
  protected:
    void SetUp() override { MakeGroup("Friends"); }

    // Builds a recipient with only the first name and address set; the other fields keep
    // Recipient's defaults.
    static Recipient Person(const QString& email, const QString& first = "Ann") {
        Recipient r;
        r[RField::FirstName] = first;
        r[RField::EmailAddress] = email;
        return r;
    }
    // Adds with {} as the modify argument, dated kToday.
    WriteResult Add(const Recipient& r) { return AddNewDBUser(dir(), "Friends", r, {}, kToday); }
};

TEST_F(GroupsRecipients, AddWritesEveryFieldAndTheDateAsADate) {
    Recipient r;
    // Each text field gets "v" plus its index, so a stored column shows which index it came from:
    // Field4 holds index 19 and WEB holds index 13.
    for (int i = 0; i < kRecipientTextFields; ++i) r.values[size_t(i)] = "v" + QString::number(i);
    r[RField::EmailAddress] = "ann@x.org";
    // The title column keeps 10 characters, so 12 characters come back as "Professori".
    r[RField::Title] = "Professorial";  // 12 characters
    ASSERT_TRUE(Add(r).written);
    recbox::RecBox db;
    db.StartDb(EnginePath(Path("Friends.gdb")));
    ASSERT_EQ(db.RecordCount(), 1);
    db.MoveFirst();
    EXPECT_EQ(db.Field("Title").ToText(), "Professori");
    EXPECT_EQ(db.Field("Field4").ToText(), "v19");
    EXPECT_EQ(db.Field("WEB").ToText(), "v13");
    // DateAdded is stored as a date value, not as text, and equals the date passed to the add.
    const recbox::Value date = db.Field("DateAdded");
    ASSERT_TRUE(date.IsDate());
    int y = 0, m = 0, d = 0;
    date.ToDate().ToCivil(y, m, d);
    EXPECT_EQ(QDate(y, m, d), kToday);
    db.StopDb();
    // The expected record carries the cut title.
    r[RField::Title] = "Professori";
    // The lookup by address ignores case.
    EXPECT_EQ(ReadRecipient(dir(), "Friends", "ANN@X.ORG"), r);
}

TEST_F(GroupsRecipients, DuplicateAddressRefusedInAnyCaseButModifyMayDuplicate) {
    ASSERT_TRUE(Add(Person("ann@x.org")).written);
    ASSERT_TRUE(Add(Person("bob@x.org", "Bob")).written);
    WriteResult dup = Add(Person(" ANN@X.org "));
    EXPECT_FALSE(dup.written);
    EXPECT_EQ(
        dup.outcome.messages,
        (QList<Message>{{MessageKind::Warning, "This recipient already exists in this group."}}));

    // Changing Bob's address to Ann's is accepted: the group then holds it twice.
    WriteResult mod =
        AddNewDBUser(dir(), "Friends", Person("ann@x.org", "Bob"), {true, "bob@x.org"}, kToday);
    // A modify skips the duplicate test, so Bob's row now holds Ann's address as well.
    EXPECT_TRUE(mod.written);
    EXPECT_EQ(Emails("Friends"), (QStringList{"ann@x.org", "ann@x.org"}));

    // A modify whose record has gone adds it instead.
    EXPECT_TRUE(
        AddNewDBUser(dir(), "Friends", Person("cy@x.org"), {true, "gone@x.org"}, kToday).written);
    EXPECT_EQ(Emails("Friends").size(), 3);
}

TEST_F(GroupsRecipients, ModifyKeepsDateAdded) {
    ASSERT_TRUE(Add(Person("ann@x.org")).written);
    // A modify ignores the date passed to it: the record keeps its first DateAdded while the other
    // fields change.
    ASSERT_TRUE(AddNewDBUser(dir(), "Friends", Person("ann@y.org", "Anne"), {true, "ann@x.org"},
                             QDate(2030, 1, 1))
                    .written);
    recbox::RecBox db;
    db.StartDb(EnginePath(Path("Friends.gdb")));
    db.MoveFirst();
    int y = 0, m = 0, d = 0;
    db.Field("DateAdded").ToDate().ToCivil(y, m, d);
    EXPECT_EQ(QDate(y, m, d), kToday);
    EXPECT_EQ(db.Field("FirstName").ToText(), "Anne");
    db.StopDb();
}

TEST_F(GroupsRecipients, MissingGroupIsReported) {
    // All three calls flag the missing group; the add and the listing use different texts.
    WriteResult w = AddNewDBUser(dir(), "Nobody", Person("a@b.c"), {}, kToday);
    EXPECT_FALSE(w.written);
    EXPECT_TRUE(w.groupMissing);
    EXPECT_EQ(w.outcome.messages[0].text, "The group Nobody is not a valid group, cannot proceed!");
    EXPECT_TRUE(CountDBUsers(dir(), "Nobody").groupMissing);
    RecipientListing l = LoadDBUsers(dir(), "Nobody");
    EXPECT_TRUE(l.groupMissing);
    EXPECT_EQ(l.outcome.messages[0].text, "This group no longer exists.");
}

TEST_F(GroupsRecipients, DialogOkChecksAndTheExclusionQuestion) {
    WriteExclusions({{"Banned@X.org", "Friends"},
                     {"all@x.org", "All Groups"},
                     {"other@x.org", "Work"},
                     {"case@x.org", "friends"}});
    struct Case {
        QString email;
        Answer answer;  // to the exclusion question, if asked
        bool asked;
        DialogEnd end;
        bool added;
        QString warning;
    };
    // Blank, no-@ and no-dot addresses warn and stay open without asking. An address excluded only
    // for another group, or under a group in another case, is added without asking. For an
    // excluded address the question is asked: Cancel stays open, No closes as cancelled and Yes
    // adds it. The last row shows the question comes before the duplicate test, so Yes still ends
    // with the duplicate warning.
    const Case cases[] = {
        {"   ", Answer::Yes, false, DialogEnd::StayOpen, false,
         "Please enter an email address for this new recipient."},
        {"nobody.at.all", Answer::Yes, false, DialogEnd::StayOpen, false,
         "Please enter a valid email address."},
        {"a@nodot", Answer::Yes, false, DialogEnd::StayOpen, false,
         "Please enter a valid email address."},
        {" free@x.org ", Answer::Yes, false, DialogEnd::Close, true, {}},
        {"other@x.org", Answer::Yes, false, DialogEnd::Close, true, {}},
        {"case@x.org", Answer::Yes, false, DialogEnd::Close, true, {}},  // group matched exactly
        {"banned@x.org", Answer::Cancel, true, DialogEnd::StayOpen, false, {}},
        {"banned@x.org", Answer::No, true, DialogEnd::Cancelled, false, {}},
        {"banned@x.org", Answer::Yes, true, DialogEnd::Close, true, {}},
        {"ALL@x.org", Answer::Yes, true, DialogEnd::Close, true, {}},
        {"all@x.org", Answer::Yes, true, DialogEnd::StayOpen, false,
         "This recipient already exists in this group."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        // Counting before and after shows whether exactly one record was added.
        const int before = CountDBUsers(dir(), "Friends").count;
        Recipient r = Person(c.email);
        bool asked = false;
        DialogResult res = AcceptRecipient(
            dir(), "Friends", r, {}, true,
            [&](const QString& q) {
                asked = true;
                // The callback is called only with the exclusion question.
                EXPECT_EQ(q, ExcludedQuestionText());
                return c.answer;
            },
            kToday);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(res.end, c.end);
        EXPECT_EQ(CountDBUsers(dir(), "Friends").count, before + (c.added ? 1 : 0));
        if (!c.warning.isEmpty()) {
            ASSERT_EQ(res.outcome.messages.size(), 1);
            EXPECT_EQ(res.outcome.messages[0].text, c.warning);
        }
    }
    EXPECT_EQ(ExcludedQuestionText(),
              "This Recipient is already present on your Exclusion List\n"
              "Are you sure you still wish to add it to the current group?");
}

TEST_F(GroupsRecipients, UnchangedModifyClosesAsCancelled) {
    ASSERT_TRUE(Add(Person("ann@x.org")).written);
    Recipient r = Person("ann@x.org");
    // An unchanged modify writes nothing and closes as cancelled.
    DialogResult res = AcceptRecipient(dir(), "Friends", r, {true, "ann@x.org"}, false, {}, kToday);
    EXPECT_EQ(res.end, DialogEnd::Cancelled);
}

TEST_F(GroupsRecipients, ListShowsAtMost32000Rows) {
    QStringList emails;
    // 32000 records fill the listing exactly, so truncated stays false and no message is given.
    for (int i = 0; i < 32000; ++i) emails << QString("r%1@x.org").arg(i);
    AddRecipients("Friends", emails);
    RecipientListing full = LoadDBUsers(dir(), "Friends");
    EXPECT_EQ(full.rows.size(), 32000);
    EXPECT_FALSE(full.truncated);
    EXPECT_TRUE(full.outcome.messages.isEmpty());
    EXPECT_EQ(full.rows.last().email, "r31999@x.org");
    // AddRecipients numbers the first names F0, F1 and so on, so the first row listed is the first
    // one added.
    EXPECT_EQ(full.rows.first().firstName, "F0");

    AddRecipients("Friends", {"one.more@x.org"});
    int lastValue = -1, maximum = -1;
    // With one more record, the listing still holds 32000 rows but reports 32001 records, and
    // progress ends at its maximum of 32000.
    RecipientListing cut = LoadDBUsers(dir(), "Friends", [&](int v, int max) {
        lastValue = v;
        maximum = max;
    });
    EXPECT_EQ(cut.rows.size(), 32000);
    EXPECT_EQ(cut.recordCount, 32001);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(maximum, 32000);
    EXPECT_EQ(lastValue, 32000);
    ASSERT_EQ(cut.outcome.messages.size(), 1);
    // The cut is reported as Information, not as a warning.
    EXPECT_EQ(cut.outcome.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(cut.outcome.messages[0].text,
              "Flockpost only displays the first 32,000 recipients of this group for speed "
              "purposes.\n\nTo access or view the rest of the recipients you should use the\n"
              "Search Tool to refine the group listing.");
}

TEST_F(GroupsRecipients, DeletingSelectedRowsCompactsTheGroup) {
    AddRecipients("Friends", {"a@x.org", "b@x.org", "c@x.org", "d@x.org", "e@x.org"});
    // The second pass runs on what the first one left. The first removes a and c, leaving b, d and
    // e; the second removes b and e, leaving d.
    for (bool dbSafe : {false, true}) {
        SCOPED_TRACE(dbSafe);
        const QStringList before = Emails("Friends");
        Outcome o = DeleteRecipients(dir(), "Friends", {before[0], before[2]}, dbSafe);
        ASSERT_TRUE(o.ok) << o.Texts().join('|').toStdString();
        // Rows are picked by address, and the rows kept stay in their order.
        EXPECT_EQ(Emails("Friends"), before.mid(1, 1) + before.mid(3));
        EXPECT_EQ(CountDBUsers(dir(), "Friends").count, before.size() - 2);
        // Neither dbSafe value leaves scratch files after compacting.
        EXPECT_TRUE(ScratchFiles().isEmpty());
    }
}

TEST_F(GroupsRecipients, DeletingTwoRowsOfTheSameAddressDeletesBoth) {
    AddRecipients("Friends", {"a@x.org", "dup@x.org", "b@x.org", "DUP@x.org"});
    // Both rows go, although their addresses differ only in case.
    ASSERT_TRUE(DeleteRecipients(dir(), "Friends", {"dup@x.org", "DUP@x.org"}, false).ok);
    EXPECT_EQ(Emails("Friends"), (QStringList{"a@x.org", "b@x.org"}));
}

}  // namespace
}  // namespace groups::testing
