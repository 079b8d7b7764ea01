// The plug-in host: the plug-ins listed in the settings file and the run of one of them,
// with the main program as glue server "cfk3" and the items it exchanges with the plug-in.
#pragma once

#include "glue/FlockShare.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace plugins {

// At most this many plug-ins are listed (slots 1 to 15).
inline constexpr int kMaxPlugins = 15;

// One usable slot of section "Plugins": "Plugin<n>" names an existing file and
// "PluginName<n>" is not empty.
struct PluginSlot {
    int number = 0;
    QString path;
    QString name;
};

// The usable slots of `iniFile`, in slot order; slots need not be contiguous.
std::vector<PluginSlot> ReadPluginSlots(const QString& iniFile);

// "ID_uPlugin" followed by the slot number.
QString PluginCommandId(int number);

// The slot number of a plug-in command, 0 when `id` is none.
int PluginNumber(const QString& id);

// The plug-in's arguments: "/G" followed directly by the program folder (ending in "/").
// The plug-in's path itself is the program; nothing passes through a shell.
QStringList PluginArguments(const QString& programFolder);

// "Unable to launch: " name CR LF CR LF path.
QString LaunchErrorText(const QString& name, const QString& path);

// The entry of a group chooser to select for `group`: the one equal to it, else the first
// (0); -1 when there are no entries.
int ChooseGroupIndex(const QStringList& entries, const QString& group);

// What the main program does once the plug-in has ended.
struct PluginResult {
    enum class Action {
        LaunchFailed,    // the plug-in could not be started: show LaunchErrorText
        ReloadGroups,    // "SendMode" was "ABORT" or empty
        LoadForEditing,  // "SendMode" was "EDIT": load the message, say so
        LoadAndSend,     // anything else: load the message and open Prepare to Send
    };
    Action action = Action::ReloadGroups;
    QString subject;      // "Subject"
    QString htmlFile;     // "HTMLFile"
    QString textVersion;  // "TextVersion"
    QString group;        // "Group"
};

// What a run needs from the main program.
struct PluginRunHooks {
    std::function<void()> saveData;  // write the settings file so the plug-in sees them
    // Starts `program` with `arguments` and waits for its end; false when it cannot start.
    std::function<bool(const QString& program, const QStringList& arguments)> runAndWait;
};

// Runs plug-ins one after the other, holding the glue object of the last run.
class PluginHost {
  public:
    // Becomes server "cfk3", saves the settings, writes "SendMode" = "ABORT" and
    // "HTMLFile" = "" (kept), runs the plug-in and reads back what it left. A glue failure
    // throws glue::GlueError and leaves the server up until the next run or Release.
    PluginResult Run(const PluginSlot& plugin, const QString& programFolder,
                     const PluginRunHooks& hooks);
    // Stops the server of a run that failed (program end).
    void Release() { share_.reset(); }
    // The glue object of the last run, null when none is held.
    glue::FlockShare* Share() const { return share_.get(); }

  private:
    std::unique_ptr<glue::FlockShare> share_;
};

}  // namespace plugins
