#include "platform/ui/progress.h"

namespace plat::ui {

void ProgressBar::SetValue(float v) {
    // Clamp against Max first, then Min, so a Min above Max wins.
    if (v > max_) v = max_;
    if (v < min_) v = min_;
    value_ = v;
    Changed();
}

}  // namespace plat::ui
