#pragma once
// ProgressBar and Text now live with the other simple kinds in controls.h;
// this header stays for the code that includes it by this name.
#include "platform/ui/controls.h"
