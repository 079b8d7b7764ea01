// A second process for the lock tests: does one thing to a table and exits
// with the engine's error number (0 on success).
//
//   recbox_lock_probe TABLE read|write|append|compact|kill [wait]
//
// "append" opens for reading and adds a record named "probe", so the lock is
// taken at the first write. With "wait", a busy table is waited for and
// "waiting" is printed (and flushed) first.
#include <cstdio>
#include <cstring>
#include <string>

#include "recbox/RecBox.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string table = argv[1];
    const std::string op = argv[2];
    if (argc > 3 && std::strcmp(argv[3], "wait") == 0) {
        recbox::RecBox::SetLockWaitNotice([](const std::string&) {
            std::puts("waiting");
            std::fflush(stdout);
        });
    }
    try {
        recbox::RecBox rb;
        if (op == "read") {
            rb.StartDb(table);
            rb.StopDb();
        } else if (op == "write") {
            rb.StartDb(table, recbox::Access::Write);
            rb.StopDb();
        } else if (op == "append") {
            rb.StartDb(table);
            rb.AddNew();
            rb.SetField("Name", recbox::Value(std::string("probe")));
            rb.StopDb();
        } else if (op == "compact") {
            rb.CompactDB(table);
        } else if (op == "kill") {
            rb.KillDB(table);
        } else {
            return 2;
        }
    } catch (const recbox::RecBoxError& e) {
        std::printf("%s\n", e.Description().c_str());
        return e.Number() & 0xff;
    }
    return 0;
}
