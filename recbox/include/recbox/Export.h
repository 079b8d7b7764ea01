// RECBOX_API marks what librecbox6.so exports; everything else stays hidden.
#pragma once

#if defined(RECBOX_BUILDING)
#define RECBOX_API __attribute__((visibility("default")))
#else
#define RECBOX_API
#endif
