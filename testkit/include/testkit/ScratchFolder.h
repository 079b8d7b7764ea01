// A temporary folder that is not tied to a fixture: for a test that needs
// several folders, or a helper or free function that needs one. Removed with
// everything in it when the object goes.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testkit {

class ScratchFolder {
  public:
    // False when the folder could not be made; the test should check it.
    bool IsValid() const { return dir_.isValid(); }
    // The folder without a trailing "/".
    QString Dir() const { return dir_.path(); }
    // The folder with one trailing "/", as the program addresses its data folder.
    QString Folder() const { return dir_.path() + u'/'; }
    // folder() + name
    QString Path(const QString& name) const { return Folder() + name; }

  private:
    QTemporaryDir dir_;
};

}  // namespace testkit
