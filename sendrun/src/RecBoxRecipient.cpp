/*
 * Adapts a RecBox table to mail::RecipientSource, returning trimmed field text and rethrowing
 * table errors as RecipientReadError.
 */
#include "sendrun/RecBoxRecipient.h"

#include "recbox/RecBox.h"

namespace sendrun {

QString RecBoxRecipient::Field(const QString& name) const {
    try {
        return QString::fromStdString(table_.Field(name.toStdString()).ToText()).trimmed();
    } catch (const recbox::RecBoxError& e) {
        throw mail::RecipientReadError(e.Number(), e.Description());
    }
}

}  // namespace sendrun
