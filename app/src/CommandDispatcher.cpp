/*
 * Keeps the command table. Exact handlers sit in a hash, where a later registration for the same
 * identifier replaces the earlier one; prefix handlers are kept in registration order. Dispatch
 * records the identifier and runs the before step. It then runs the exact handler or else one
 * matching prefix handler, and finally the after step, all inside one try block that turns any
 * exception into a numbered message for the error sink.
 */
#include "app/CommandDispatcher.h"

#include "core/ErrorLine.h"

namespace app {

void CommandDispatcher::RegisterHandler(const QString& id, Handler handler) {
    handlers_.insert(id, std::move(handler));
}

void CommandDispatcher::RegisterPrefixHandler(const QString& prefix, Handler handler) {
    prefixHandlers_.emplace_back(prefix, std::move(handler));
}

bool CommandDispatcher::HasHandler(const QString& id) const {
    if (handlers_.contains(id)) return true;
    for (const auto& [prefix, h] : prefixHandlers_)
        if (id.startsWith(prefix)) return true;
    return false;
}

QString CommandDispatcher::ErrorMessage(const QString& id, const QString& description, int number) {
    return core::ErrorLine(QStringLiteral("An error was encountered via the following tool: ") +
                               id + QStringLiteral("\n\nExact Error: "),
                           description, number);
}

bool CommandDispatcher::Dispatch(const QString& id) {
    // Recorded before anything runs, so skipped and failing commands appear in the history too.
    history_.push_back(id);
    try {
        const bool proceed = before_ ? before_(id) : true;
        auto it = handlers_.constFind(id);
        // A false from the before step skips only the handler; the after step still runs and
        // Dispatch still returns true.
        if (!proceed) {
        } else if (it != handlers_.constEnd()) {
            if (*it) (*it)(id);
        } else {
            // Searched newest first and stopped at the first match: with prefixes "ID_u" and
            // "ID_uPlugin" both registered, "ID_uPlugin3" goes to whichever was registered last.
            for (auto p = prefixHandlers_.rbegin(); p != prefixHandlers_.rend(); ++p) {
                if (id.startsWith(p->first)) {
                    if (p->second) p->second(id);
                    break;
                }
            }
        }
        if (after_) after_(id);
        return true;
    } catch (const CommandError& e) {
        // Only CommandError carries its own number; every other exception reports 0.
        if (sink_) sink_(ErrorMessage(id, QString::fromStdString(e.what()), e.Number()));
    } catch (const std::exception& e) {
        if (sink_) sink_(ErrorMessage(id, QString::fromStdString(e.what()), 0));
    } catch (...) {
        if (sink_) sink_(ErrorMessage(id, QStringLiteral("Unknown error"), 0));
    }
    return false;
}

}  // namespace app
