/*
 * Keeps the state of the newsletter offer in [Registration] "Subscription" of the settings file
 * and builds the subscription message. NewsletterOfferDue may move that state on by one step each
 * time it runs, while RecordLater and RecordSubscribed store the user's answer. The settings file
 * is the only state these functions share, and every read and write goes through the core ini
 * helpers. CheckSubscriber and RefusalText check the name and address before
 * BuildSubscriptionMessage turns them into the message.
 */
#include "support/Newsletter.h"

#include "core/AddressChars.h"

#include "core/IniFile.h"
#include "mail/Encoding.h"
#include "mail/MimeWriter.h"

namespace support {

namespace {

const QString kRegistration = QStringLiteral("Registration");
const QString kSubscription = QStringLiteral("Subscription");

QString Subscription(const QString& iniFile) {
    return core::ReadIniValue(iniFile, kRegistration, kSubscription, QString());
}

void WriteSubscription(const QString& iniFile, const QString& value) {
    core::WriteIniValue(iniFile, kRegistration, kSubscription, value);
}

}  // namespace

// Trace after "&Later" on an empty state: the state is "later"; the next run writes "later2" and
// makes no offer; the run after that writes empty and again makes no offer; the following run
// offers once "mcount" is at least 3.
bool NewsletterOfferDue(const QString& iniFile) {
    const QString state = Subscription(iniFile);
    if (state == QLatin1String("later")) {
        WriteSubscription(iniFile, QStringLiteral("later2"));
        return false;
    }
    if (state == QLatin1String("later2")) {
        WriteSubscription(iniFile, QString());
        return false;
    }
    if (!state.isEmpty()) return false;
    bool ok = false;
    // A missing "mcount" reads as "0"; text that is not a number leaves ok false, which means no
    // offer. This function never writes "mcount".
    const qint64 runs = core::ReadIniValue(iniFile, QStringLiteral("Tech"),
                                           QStringLiteral("mcount"), QStringLiteral("0"))
                            .toLongLong(&ok);
    return ok && runs >= 3;
}

void RecordLater(const QString& iniFile) {
    const QString state = Subscription(iniFile);
    // "later2", "Yes" or any other value becomes empty.
    WriteSubscription(iniFile, state.isEmpty()                   ? QStringLiteral("later")
                               : state == QLatin1String("later") ? QStringLiteral("later2")
                                                                 : QString());
}

void RecordSubscribed(const QString& iniFile) {
    WriteSubscription(iniFile, QStringLiteral("Yes"));
}

SubscriberRefusal CheckSubscriber(const QString& name, const QString& address) {
    const QString a = address.trimmed();
    // The address is checked first, so an empty address is reported even when the name is empty as
    // well.
    if (a.isEmpty()) return SubscriberRefusal::NoAddress;
    if (!core::HasAddressShape(a)) return SubscriberRefusal::BadAddress;
    if (name.trimmed().isEmpty()) return SubscriberRefusal::NoName;
    return SubscriberRefusal::None;
}

QString RefusalText(SubscriberRefusal r) {
    switch (r) {
        case SubscriberRefusal::NoAddress:
            return QStringLiteral("Please enter your Email Address first.");
        case SubscriberRefusal::BadAddress:
            return QStringLiteral("Please enter a valid Email Address first.");
        case SubscriberRefusal::NoName:
            return QStringLiteral("Please Enter your Name.");
        case SubscriberRefusal::None:
            break;
    }
    return QString();
}

OutgoingMessage BuildSubscriptionMessage(
    const QString& name, const QString& address, const MakerAddresses& maker,
    const std::function<QByteArray()>& dateString,
    const std::function<QByteArray(const QString&)>& messageId) {
    OutgoingMessage m;
    // Both values are trimmed here, so the envelope and the From header match the values
    // CheckSubscriber examined.
    const QString a = address.trimmed();
    const QString n = name.trimmed();
    m.envelopeSender = a;
    // The envelope goes to the subscriptions address, while the To header names the support
    // address.
    m.recipients << maker.subscriptions;
    m.to = maker.support;
    m.from = n + QStringLiteral(" <") + a + u'>';
    m.subject = QString::fromLatin1(kSubscriptionSubject);
    m.bodyText = QString::fromLatin1(kSubscriptionLine) + QStringLiteral("\r\n");

    mail::MimePart root;
    // Without a date or message-ID callback the header is left out rather than written empty.
    if (dateString) root.SetHeader("Date", dateString());
    // Only the name is encoded, in utf-8, since it may hold any letters; the address goes through
    // HeaderSafe.
    root.SetHeader("From", mail::ISOEncode(n, QStringLiteral("utf-8")) + " <" +
                               mail::HeaderSafe(a).toUtf8() + '>');
    root.SetHeader("To", mail::HeaderSafe(m.to).toUtf8());
    root.SetHeader("Subject", m.subject.toLatin1());
    if (messageId) root.SetHeader("Message-ID", messageId(a));
    root.SetHeader("MIME-Version", "1.0");
    // The body is the fixed ASCII line, so us-ascii with 7bit describes it and toLatin1 loses
    // nothing.
    root.SetHeader("Content-Type", "text/plain; charset=us-ascii");
    root.SetHeader("Content-Transfer-Encoding", "7bit");
    root.SetBody(m.bodyText.toLatin1());
    m.bytes = root.ToBytes();
    return m;
}

}  // namespace support
