#pragma once
// Named points of a run where an automated test driving the real window may
// hold the program (e.g. to read the progress blocks without a race). Does
// nothing unless a handler is installed; the Qt renderer installs one only
// when its automation hook is switched on.
#include <functional>
#include <string_view>

namespace plat {

void AutomationPoint(std::string_view name);
void SetAutomationHandler(std::function<void(std::string_view name)> handler);

}  // namespace plat
