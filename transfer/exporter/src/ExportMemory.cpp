/*
 * Keeps a small two-field table, "exfiles.sdb" in the program folder, that maps each export source
 * name to the output path last used for it. OpenExportMemory creates the empty table when it is
 * missing. ExportFile looks a source up. AddToExportList calls OpenExportMemory first, so it
 * always writes into an existing table, then overwrites the matching record or appends a new one.
 * Each function catches std::exception and reports it as false or an empty string.
 */
#include <QFile>

#include "groups/Files.h"
#include "groups/OpenTable.h"
#include "recbox/RecBox.h"
#include "transfer/exporter/ExportRun.h"

namespace transfer::exporter {

namespace {

std::string MemoryPath(const QString& folder) {
    return groups::EnginePath(groups::FolderWithSlash(folder) + QLatin1String(kExportMemoryFile));
}

}  // namespace

bool OpenExportMemory(const QString& folder) {
    try {
        recbox::RecBox db;
        const std::string path = MemoryPath(folder);
        // An existing table is returned as is, so the paths already remembered are kept.
        if (db.FileExists(path)) return true;
        db.StartCreate();
        db.AddField("groupname", 0, 125);
        db.AddField("filename", 0, 750);
        return db.CreateDb(path);
    } catch (const std::exception&) {
        return false;
    }
}

QString ExportFile(const QString& folder, const QString& source) {
    try {
        groups::OpenTable db;
        const std::string path = MemoryPath(folder);
        if (!db->FileExists(path)) return {};
        db.Open(path);
        QString found;
        if (db->RecordCount() > 0 && db->FindFirst("groupname", "=", source.toStdString()) &&
            !db->NoMatch())
            found = QString::fromStdString(db->Field("filename").ToText());
        db.Close();
        return found;
    } catch (const std::exception&) {
        return {};
    }
}

bool AddToExportList(const QString& folder, const QString& source, const QString& path) {
    try {
        if (!OpenExportMemory(folder)) return false;
        groups::OpenTable db(MemoryPath(folder));
        const bool found = db->RecordCount() > 0 &&
                           db->FindFirst("groupname", "=", source.toStdString()) && !db->NoMatch();
        // With a match, the found record is overwritten, so each source name keeps a single
        // remembered path.
        if (!found) db->AddNew();
        db->SetField("groupname", source.toStdString());
        db->SetField("filename", path.toStdString());
        db.Close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace transfer::exporter
