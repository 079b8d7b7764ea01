// Where the broker of the current user listens, and how a program finds and starts it.
#pragma once

#include <QString>

namespace glue {

// The user's private folder for the broker's socket and lock: "flockglue" in
// $XDG_RUNTIME_DIR, else "flockglue-<uid>" in the temporary folder. Created with mode
// 0700 when missing. Empty, with `error` set, when it belongs to another user or cannot
// be made private.
QString RuntimeFolder(QString* error = nullptr);

// The broker's socket in `folder`.
QString SocketPath(const QString& folder);

// The FlockGlue program: beside the running program, else on PATH, else where it was
// installed. Empty when none is found.
QString BrokerProgram();

}  // namespace glue
