// flockpost-cli: the commands of cli/Commands.h on the program's data folder
// and settings, without a window.
#include "cli/Commands.h"

int main(int argc, char* argv[]) {
    return cli::RunCommandLine(argc, argv);
}
