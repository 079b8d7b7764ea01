// The command dispatcher: every menu entry and tool reaches the program through one
// identifier ("ID_Send", "ID_ExclusionList", ...). Subsystems register what a command
// does; the dispatcher runs it inside one error guard.
#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace app {

// An error a command handler throws to have it reported with a number.
class CommandError : public std::runtime_error {
  public:
    CommandError(const QString& description, int number)
        : std::runtime_error(description.toStdString()), number_(number) {}
    int Number() const { return number_; }

  private:
    int number_;
};

class CommandDispatcher {
  public:
    using Handler = std::function<void(const QString& id)>;
    // Shows the guard's message (error icon) for a command that failed.
    using ErrorSink = std::function<void(const QString& message)>;

    // Replaces what `id` does. Later registrations win.
    void RegisterHandler(const QString& id, Handler handler);
    // Handles every identifier that begins with `prefix` and has no handler of its own
    // (the plug-in entries "ID_uPlugin...").
    void RegisterPrefixHandler(const QString& prefix, Handler handler);
    bool HasHandler(const QString& id) const;

    // Steps around every command, set by the main window. `before` runs first (selecting
    // the first tab, closing the group database) and returns false to skip the handler;
    // `after` runs when nothing failed (reloading the groups, CheckEdit). Both may throw.
    void SetBeforeEach(std::function<bool(const QString& id)> before) {
        before_ = std::move(before);
    }
    void SetAfterEach(std::function<void(const QString& id)> after) { after_ = std::move(after); }
    void SetErrorSink(ErrorSink sink) { sink_ = std::move(sink); }

    // Runs the command. An exception from any step is caught and reported through the
    // error sink; returns false then. An identifier with no handler does nothing.
    bool Dispatch(const QString& id);

    // The text the guard shows for a failure of `id`.
    static QString ErrorMessage(const QString& id, const QString& description, int number);

    // Identifiers dispatched so far, oldest first (diagnostics and tests).
    const std::vector<QString>& History() const { return history_; }

  private:
    QHash<QString, Handler> handlers_;
    std::vector<std::pair<QString, Handler>> prefixHandlers_;
    std::function<bool(const QString&)> before_;
    std::function<void(const QString&)> after_;
    ErrorSink sink_;
    std::vector<QString> history_;
};

}  // namespace app
