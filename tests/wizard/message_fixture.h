#pragma once
// The message window with English texts in a bare data module.
#include <gtest/gtest.h>

#include <memory>

#include "environment/general_module.h"
#include "wizard/message_form.h"

namespace testwiz {

inline void FillTexts(TGeneralMod& mod) {
    mod.ClearTexts();
    mod.UiTexts[22] = "Cancel";
    mod.UiTexts[153] = "Yes";
    mod.UiTexts[154] = "No";
    mod.UiTexts[155] = "OK";
    mod.UiTexts[242] = "Are you sure you want to exit The Database Installer?";
}

// The overwrite question for four databases, as the path page composes it.
inline std::string OverwriteQuestion() {
    std::string text = "The following databases are already installed in the selected program:\n";
    const char* names[] = {"Velmora Tiles Collection 2025", "Velmora Kitchen Cabinets", "Velmora Interior Elements",
                           "Velmora Household Appliances"};
    for (const char* n : names)
        text += std::string("\n") + n + "\ninstalled: 2024-03-01, in this installer: 2025-02-11";
    return text;
}

inline const char* kOverwriteFooter = "Do you want to overwrite the installed databases?";

}  // namespace testwiz
