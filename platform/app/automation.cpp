/*
 * Keeps one process-wide handler in a function-local static and passes each named point to it;
 * with none installed, a point does nothing.
 */
#include "platform/app/automation.h"

#include <utility>

namespace plat {

namespace {

std::function<void(std::string_view)>& Handler() {
    static std::function<void(std::string_view)> h;
    return h;
}

}  // namespace

void AutomationPoint(std::string_view name) {
    if (Handler()) Handler()(name);
}

void SetAutomationHandler(std::function<void(std::string_view)> handler) { Handler() = std::move(handler); }

}  // namespace plat
