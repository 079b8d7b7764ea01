// The settings file reader: any file as "ew.dat", read, changed in memory and
// read back (a value once set reads back as it was set).
#include <QString>
#include <cstdint>

#include "MemFile.h"
#include "core/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemFile file(data, size);
    if (!file.Ok()) return 0;
    const QString path = QString::fromStdString(file.Path());
    const core::IniDocument doc(path);
    for (const char* section : {"Startup", "Server Setup", "Client Setup", "Tech"}) {
        for (const char* key : {"Welcome", "Server", "Email Address", "Password", ""})
            (void)doc.Value(QString::fromLatin1(section), QString::fromLatin1(key), QString());
    }
    (void)core::ReadIniValue(path, QStringLiteral("Server Setup"), QStringLiteral("Server"),
                             QStringLiteral("none"));
    core::IniDocument changed(path);
    if (changed.SetValue(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("value"))) {
        MemFile again(reinterpret_cast<const uint8_t*>(changed.Bytes().constData()),
                      static_cast<size_t>(changed.Bytes().size()));
        const core::IniDocument reread(QString::fromStdString(again.Path()));
        if (reread.Value(QStringLiteral("Fuzz"), QStringLiteral("Key"), QString()) !=
            QStringLiteral("value"))
            __builtin_trap();
    }
    return 0;
}
