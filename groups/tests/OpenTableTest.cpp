// The guard over an open table: closed on every way out of its scope, and a
// failure to close reported by Close().
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "Fixture.h"
#include "groups/OpenTable.h"
#include "groups/layout/RecipientLayout.h"
#include "recbox/Errors.h"

namespace groups::testing {
namespace {

class GroupsOpenTable : public DataFolder {
  protected:
    std::string Table(const char* name = "Table.gdb") const { return EnginePath(Path(name)); }
    void SetUp() override {
        recbox::RecBox maker;
        layout::CreateGroupTable(maker, Table());
    }
    // Whether a reader in another program would find the table locked by a
    // writer. The engine's locks belong to its open file, so a descriptor of
    // our own asks as another program would.
    static bool LockedForChange(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        const bool locked =
            fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        if (fd >= 0) ::close(fd);
        return locked;
    }
};

// The table is changed while another RecBox of the program reads it (a window
// listing the group): when the guard goes, the table is left to readers
// again, whichever way the scope ends. Dropping the engine object alone would
// keep it locked for as long as the reader stays.
TEST_F(GroupsOpenTable, TheTableIsClosedOnEveryWayOut) {
    using Use = std::function<void(OpenTable&, recbox::RecBox&)>;
    const std::string table = Table(), created = Table("New.gdb");
    const struct {
        const char* name;
        std::string path;
        Use use;
    } cases[] = {
        {"changed, then a return", table,
         [&](OpenTable& t, recbox::RecBox&) {
             t.Open(table, recbox::Access::Write);
             t->AddNew();
             EXPECT_TRUE(LockedForChange(table));
         }},
        {"changed, then an error of the engine", table,
         [&](OpenTable& t, recbox::RecBox&) {
             t.Open(table, recbox::Access::Write);
             t->AddNew();
             t->Field("NoSuchField");
         }},
        {"created, then an exception of the caller", created,
         [&](OpenTable& t, recbox::RecBox& reader) {
             t.Create(created, layout::CreateGroupTable, recbox::Access::Write);
             reader.StartDb(created);
             t->AddNew();
             throw std::runtime_error("stop");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recbox::RecBox reader;
        if (c.path == table) reader.StartDb(table);
        try {
            OpenTable guard;
            c.use(guard, reader);
        } catch (const std::exception&) {
        }
        EXPECT_TRUE(reader.DBOpen());
        EXPECT_FALSE(LockedForChange(c.path));
    }
}

TEST_F(GroupsOpenTable, CloseReportsAFailureToClose) {
    OpenTable table(Table());
    table->StopDb();  // closed behind the guard's back: closing again fails
    try {
        table.Close();
        ADD_FAILURE() << "no error";
    } catch (const recbox::RecBoxError& e) {
        EXPECT_EQ(e.Number(), recbox::err::kBadFileNumber);
    }
    EXPECT_NO_THROW(table.CloseQuietly());
}

}  // namespace
}  // namespace groups::testing
