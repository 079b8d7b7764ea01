// The table reader: a table file's header and records, as StartDb opens them
// and Field, FindFirst and the date conversion read them.
#include <cstdint>
#include <string>

#include "MemFile.h"
#include "recbox/RecBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemFile file(data, size);
    if (!file.Ok()) return 0;
    recbox::RecBox rb;
    try {
        rb.StartDb(file.Path());
    } catch (const recbox::RecBoxError&) {
        return 0;  // refused: the expected answer to most inputs
    }
    try {
        const int count = rb.RecordCount();
        const int fields = rb.FieldCount();
        for (int r = 0; r < count && r < 64; ++r) {
            rb.SetRecord(r);
            for (int f = 1; f <= fields && f <= 64; ++f) {
                const recbox::Value v = rb.Field(f);
                (void)v.ToText();
                if (rb.FieldType(f) == recbox::kDate) {
                    try {
                        (void)v.ToDate();
                    } catch (const recbox::RecBoxError&) {
                    }
                }
            }
        }
        if (fields > 1 && count > 0) {
            const std::string name = rb.FieldName(2);
            for (const char* cmp : {"HAS", "=", "<", "STARTS"}) {
                try {
                    for (bool found = rb.FindFirst(name, cmp, recbox::Value("a")); found;
                         found = rb.FindNext()) {
                    }
                } catch (const recbox::RecBoxError&) {
                }
            }
        }
    } catch (const recbox::RecBoxError&) {
    }
    rb.StopDb();
    return 0;
}
