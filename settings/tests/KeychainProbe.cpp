// Saves and loads a password through the desktop's secret service, for KeychainTest.
// Prints one line per step; run inside a D-Bus session with a secret service.
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include "testkit/ScratchFolder.h"

#include <cstdio>

using namespace settings;
using namespace core;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto store = MakeKeychainSecretStore(8000);
    std::printf("available=%d\n", store->Available() ? 1 : 0);
    testkit::ScratchFolder dir;
    SettingsPlace place;
    place.IniFile = dir.Path("ew.dat");
    place.DefaultFolder = dir.Dir();
    place.Secrets = store.get();
    WriteIniValue(place.IniFile, "Startup", "Welcome", "-1");
    AppSettings s;
    EditorFontSettings font;
    LoadGeneralSettings(s, font, place);
    s.SmtpPassword = "keychain secret 1";
    std::printf("saved=%d\n", SaveData(s, font, {}, place) ? 1 : 0);
    std::printf("file=[%s]\n",
                qPrintable(ReadIniValue(place.IniFile, "Server Setup", "SMTP Password", "")));
    AppSettings back;
    LoadGeneralSettings(back, font, place);
    std::printf("loaded=[%s]\n", qPrintable(back.SmtpPassword));
    back.SmtpPassword.clear();
    SaveData(back, font, {}, place);
    std::printf("removed=%d\n", store->Read(place.IniFile + ":SMTP Password") ? 0 : 1);
    return 0;
}
