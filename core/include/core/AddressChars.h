// Which characters an e-mail address may hold, in the one table every part of
// the program asks:
//  - typed: what the recipient dialog's address box lets the user type
//    (letters a-z and A-Z, digits, "@", ".", "-", "_", "+", ",", "/", "#", "&");
//  - local / domain: what address extraction from free text takes on either
//    side of an "@" (letters, digits, ".", "-", "_"; the part before the "@"
//    also "%" and "+", as in "ann%team+list@example.com"). Other characters a
//    mailbox may hold ("=", "/", "'", ...) are far more often the text around
//    an address ("key=dave@...", "'eve@...'") than part of it;
//  - HasAddressShape: the test every address box makes before accepting an
//    address: it holds an "@" and a ".".
// Characters outside ASCII belong to none of the sets.
#pragma once

#include <QStringView>

#include <string_view>

namespace core {

// True when `c` may be typed into an address box.
bool IsTypedAddressChar(char32_t c);

// True when `c` belongs to an address's local part (before the "@") in free text.
bool IsLocalPartChar(char32_t c);

// True when `c` belongs to an address's domain (after the "@") in free text.
bool IsDomainChar(char32_t c);

// True when `c` is one of the local-part characters that are not letters or
// digits (".", "_", "%", "+", "-"): around an address they belong to the text.
bool IsLocalPartPunctuation(char32_t c);

// True when the text holds an "@" and a "." anywhere (no other rule).
bool HasAddressShape(QStringView address);
bool HasAddressShape(std::string_view address);

}  // namespace core
