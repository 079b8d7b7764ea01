// A recipient read from the current record of an open group table.
#pragma once

#include "mail/Merge.h"

namespace recbox {
class RecBox;
}

namespace sendrun {

class RecBoxRecipient : public mail::RecipientSource {
  public:
    explicit RecBoxRecipient(const recbox::RecBox& table) : table_(table) {}
    // Field text of the current record; a field that cannot be read throws
    // RecipientReadError with the engine's number and description.
    QString Field(const QString& name) const override;

  private:
    const recbox::RecBox& table_;
};

}  // namespace sendrun
