// Filling the outbound message from the program's settings record.
#pragma once

#include "mail/OutboundMessage.h"

namespace settings {
struct AppSettings;
}

namespace sendrun {

// The settings record's values in the form the Send command copies them.
mail::SendSettings FromAppSettings(const settings::AppSettings& s);

// The Send command's settings stage: repairs the record in memory (empty or
// zero port "25", empty time-out "30", wrap width 0 becomes 70, blank domain
// "localhost"), then fills the server, authentication, POP3, time-out,
// domain and message-format fields of `m`.
void FillFromAppSettings(mail::OutboundMessage& m, settings::AppSettings& s);

}  // namespace sendrun
