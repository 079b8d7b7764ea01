// The newsletter offer before a send run: when it is due, what the answers
// store, the checks of the subscriber's details and the subscription message.
#pragma once

#include <QString>
#include <functional>

#include "support/MakerAddresses.h"
#include "support/Outgoing.h"

namespace support {

inline constexpr char kSubscriptionSubject[] = "Subscribe Corvane Flockpost Newsletter";
inline constexpr char kSubscriptionLine[] =
    "Please add me to the Corvane Flockpost newsletter mailing list.";

// Decides at the start of a send run whether to offer the newsletter, from
// [Registration] "Subscription" and [Tech] "mcount" of the settings file:
// "Yes" never; "later" becomes "later2" and "later2" becomes empty, both
// without the offer; any other non-empty value, no offer and nothing written;
// empty, the offer when at least 3 runs were made.
bool NewsletterOfferDue(const QString& iniFile);

// "&Later": empty -> "later", "later" -> "later2", anything else -> empty.
void RecordLater(const QString& iniFile);
// A subscription that went out: "Yes".
void RecordSubscribed(const QString& iniFile);

enum class SubscriberRefusal { None, NoAddress, BadAddress, NoName };

// The checks of "&Yes" in their order: an address is needed, it must hold
// "@" and ".", and a name is needed.
SubscriberRefusal CheckSubscriber(const QString& name, const QString& address);
// The message of a refusal ("Please enter your Email Address first.", ...).
QString RefusalText(SubscriberRefusal r);

// The subscription: envelope from the address to the subscriptions address,
// To the support address, From "name <address>", the one fixed line.
OutgoingMessage BuildSubscriptionMessage(
    const QString& name, const QString& address, const MakerAddresses& maker,
    const std::function<QByteArray()>& dateString,
    const std::function<QByteArray(const QString&)>& messageId);

}  // namespace support
