#pragma once
// The whole user-interface model in one include.
#include "platform/ui/component.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "platform/ui/tree.h"
