// Entry point. Until the wizard window exists, the program builds its data
// module and prints what it found.
#include <cstdio>

#include "environment/general_module.h"
#include "environment/startup_context.h"
#include "platform/text/text.h"

int main(int argc, char** argv) {
    // Taken first: a toolkit object would remove some arguments from argv.
    SetCommandLineArguments(argc, argv);
    TGeneralMod module;
    std::printf("%s\n", plat::FormatText(module.GetUiText(0), {module.GetProductDisplayName(plLumetra)}).c_str());
    for (const std::string& line : module.GeneralLog) std::printf("  %s\n", line.c_str());
    return 0;
}
