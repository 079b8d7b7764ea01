#include "plugins/PluginHost.h"

#include "core/Helpers.h"
#include "core/IniFile.h"

namespace plugins {
namespace {
const QString kServer = QStringLiteral("cfk3");
}

std::vector<PluginSlot> ReadPluginSlots(const QString& iniFile) {
    std::vector<PluginSlot> usable;
    const QString section = QStringLiteral("Plugins");
    for (int n = 1; n <= kMaxPlugins; ++n) {
        const QString path =
            core::ReadIniValue(iniFile, section, QStringLiteral("Plugin%1").arg(n), {});
        if (path.isEmpty() || !core::FilePresent(path)) continue;
        const QString name =
            core::ReadIniValue(iniFile, section, QStringLiteral("PluginName%1").arg(n), {});
        if (name.isEmpty()) continue;
        usable.push_back({n, path, name});
    }
    return usable;
}

QString PluginCommandId(int number) {
    return QStringLiteral("ID_uPlugin%1").arg(number);
}

int PluginNumber(const QString& id) {
    if (!id.startsWith(QStringLiteral("ID_uPlugin"))) return 0;
    bool ok = false;
    const int n = id.mid(10).toInt(&ok);
    return ok && n >= 1 && n <= kMaxPlugins ? n : 0;
}

QStringList PluginArguments(const QString& programFolder) {
    QString folder = programFolder;
    if (!folder.endsWith(u'/')) folder += u'/';
    return {QStringLiteral("/G") + folder};
}

QString LaunchErrorText(const QString& name, const QString& path) {
    return QStringLiteral("Unable to launch: ") + name + QStringLiteral("\r\n\r\n") + path;
}

int ChooseGroupIndex(const QStringList& entries, const QString& group) {
    if (entries.isEmpty()) return -1;
    const qsizetype i = group.isEmpty() ? -1 : entries.indexOf(group);
    return i < 0 ? 0 : int(i);
}

PluginResult PluginHost::Run(const PluginSlot& plugin, const QString& programFolder,
                             const PluginRunHooks& hooks) {
    share_.reset();  // the server of a failed run stops here
    share_ = std::make_unique<glue::FlockShare>();
    glue::FlockShare& share = *share_;
    share.StartServer(kServer);
    if (hooks.saveData) hooks.saveData();
    share.PutData(QStringLiteral("SendMode"), QStringLiteral("ABORT"), true);
    share.PutData(QStringLiteral("HTMLFile"), QString(), true);

    PluginResult result;
    if (!hooks.runAndWait(plugin.path, PluginArguments(programFolder))) {
        result.action = PluginResult::Action::LaunchFailed;
        share.StopServer();
        return result;
    }
    const QString mode = share.GetData(QStringLiteral("SendMode")).toString();
    if (mode.isEmpty() || mode == QStringLiteral("ABORT")) {
        result.action = PluginResult::Action::ReloadGroups;
    } else {
        result.subject = share.GetData(QStringLiteral("Subject")).toString();
        result.htmlFile = share.GetData(QStringLiteral("HTMLFile")).toString();
        result.textVersion = share.GetData(QStringLiteral("TextVersion")).toString();
        result.group = share.GetData(QStringLiteral("Group")).toString();
        result.action = mode == QStringLiteral("EDIT") ? PluginResult::Action::LoadForEditing
                                                       : PluginResult::Action::LoadAndSend;
    }
    share.StopServer();
    return result;
}

}  // namespace plugins
