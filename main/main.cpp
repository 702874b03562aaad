// Entry point. Until the wizard window exists, the program builds its data
// module and prints what it found.
#include <cstdio>

#include "environment/general_module.h"
#include "platform/text/text.h"

int main() {
    TGeneralMod module;
    std::printf("%s\n", plat::FormatText(module.GetUiText(0), {module.GetProductDisplayName(plLumetra)}).c_str());
    for (const std::string& line : module.GeneralLog) std::printf("  %s\n", line.c_str());
    return 0;
}
