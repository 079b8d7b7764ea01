// Entry points of the support and newsletter windows for the rest of the
// program: the Help command (also reached from the About box) and the sending
// window. The About box's system information is support::BuildSystemInformation.
#pragma once

class QWidget;

namespace mail {
struct OutboundMessage;
}

namespace support::ui {

// The support request dialog, modal over `parent`.
void OpenSupportRequest(QWidget* parent);

// Before a send run: offers the newsletter, modally over `parent`, when the
// settings file says it is due (and steps the put-off state otherwise).
// Returns whether the window was shown.
bool OfferNewsletter(const mail::OutboundMessage& message, QWidget* parent);

}  // namespace support::ui
