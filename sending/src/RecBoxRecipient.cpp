/*
 * Reads a field of the table's current record as trimmed text and turns any engine error into
 * RecipientReadError, keeping its number and description.
 */
#include "sending/RecBoxRecipient.h"

#include "recbox/RecBox.h"

namespace sending {

QString RecBoxRecipient::Field(const QString& name) const {
    try {
        return QString::fromStdString(table_.Field(name.toStdString()).ToText()).trimmed();
    } catch (const recbox::RecBoxError& e) {
        throw RecipientReadError(e.Number(), e.Description());
    }
}

}  // namespace sending
