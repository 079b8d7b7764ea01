// flockupgrade: converts the group lists of releases before 3.0 in the data
// folder. A "G" anywhere on the command line (the main program passes "/G")
// leaves out the closing message and ends the program after Update.
#include <QApplication>

#include "core/ProgramFolder.h"
#include "upgrade/Update.h"
#include "upgrade/ui/ConverterWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool unattended = upgrade::IsUnattended(app.arguments().mid(1));
    upgrade::ui::ConverterWindow window(core::ProgramFolder(), unattended);
    window.show();
    return app.exec();
}
