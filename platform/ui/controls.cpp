/*
 * Property setters store their value and call Changed(). The User* methods return false when
 * AcceptsUser() refuses; otherwise they raise the control's event and return true. RadioButton
 * keeps its group exclusive by scanning the other components of its owning form. ProgressBar
 * clamps only on SetValue and derives its 0..1 fraction in double. RichEdit maps a path through
 * the current prefix, reads the file into a local string and only then replaces its text.
 */
#include "platform/ui/controls.h"

#include <iterator>

#include "platform/error.h"
#include "platform/fs/prefix.h"
#include "platform/text/lines.h"
#include "platform/ui/form.h"

namespace plat::ui {

void Text::SetText(const std::string& t) {
    text_ = t;
    Changed();
}

void Text::SetFill(Argb c) {
    fill_ = c;
    Changed();
}

void Text::SetAlign(Align horz, Align vert) {
    horz_ = horz;
    vert_ = vert;
    Changed();
}

void Text::SetWordWrap(bool w) {
    wordWrap_ = w;
    Changed();
}

void Text::SetScrollable(bool s) {
    scrollable_ = s;
    Changed();
}

bool Text::UserClick() {
    if (!AcceptsUser()) return false;
    Raise(OnClick, this);
    return true;
}

void Button::SetText(const std::string& t) {
    text_ = t;
    Changed();
}

void Button::Click() { Raise(OnClick, this); }

bool Button::UserClick() {
    if (!AcceptsUser()) return false;
    Click();
    return true;
}

void RadioButton::SetText(const std::string& t) {
    text_ = t;
    Changed();
}

void RadioButton::SetIsChecked(bool c) {
    // An unchanged state returns here, so repeating a state raises no OnChange and skips the peer
    // scan.
    if (c == checked_) return;
    checked_ = c;
    Changed();
    // Without an owner there are no peers, so nothing is unchecked. The group test compares names
    // exactly, so all radios left with the default empty group name form one group.
    if (c && Owner()) {
        // The newly checked one already reads checked while the others
        // report their uncheck; its own OnChange comes last.
        for (Component* other : Owner()->Components()) {
            auto* peer = dynamic_cast<RadioButton*>(other);
            // Peers that are already unchecked are skipped, so they raise no OnChange.
            if (!peer || peer == this || peer->group_ != group_ || !peer->checked_) continue;
            peer->checked_ = false;
            peer->Changed();
            Raise(peer->OnChange, peer);
        }
    }
    Raise(OnChange, this);
}

bool RadioButton::UserClick() {
    if (!AcceptsUser()) return false;
    SetIsChecked(true);
    return true;
}

void CheckBox::SetText(const std::string& t) {
    text_ = t;
    Changed();
}

void CheckBox::SetIsChecked(bool c) {
    if (c == checked_) return;
    checked_ = c;
    Changed();
    Raise(OnChange, this);
}

bool CheckBox::UserClick() {
    if (!AcceptsUser()) return false;
    // Each accepted click flips the state, and SetIsChecked raises OnChange because the value
    // always differs.
    SetIsChecked(!checked_);
    return true;
}

void TextBox::SetText(const std::string& t) {
    text_ = t;
    Changed();
}

void TextBox::SetReadOnly(bool r) {
    readOnly_ = r;
    Changed();
}

bool TextBox::UserEdit(const std::string& t) {
    if (!AcceptsUser() || readOnly_) return false;
    // Equal text counts as handled but raises no OnChange.
    if (t == text_) return true;
    text_ = t;
    Changed();
    Raise(OnChange, this);
    return true;
}

void Image::SetPicture(const Picture& p) {
    picture_ = p;
    Changed();
}

void Image::SetStretch(bool s) {
    stretch_ = s;
    Changed();
}

bool Image::UserClick() {
    if (!AcceptsUser()) return false;
    Raise(OnClick, this);
    return true;
}

void ProgressBar::SetMin(float v) {
    min_ = v;
    Changed();
}

void ProgressBar::SetMax(float v) {
    max_ = v;
    Changed();
}

void ProgressBar::SetValue(float v) {
    // Clamp against Max first, then Min, so a Min above Max wins.
    if (v > max_) v = max_;
    // Example: Min 10, Max 5, v 7 gives 5 after the first test, then 10 after the second.
    if (v < min_) v = min_;
    value_ = v;
    Changed();
}

void ProgressBar::SetColors(Argb indicator, Argb highlight) {
    indicator_ = indicator;
    highlight_ = highlight;
    Changed();
}

double ProgressBar::Fraction() const {
    const double lo = min_, hi = max_, v = value_;
    // The negated test also returns 0 when either bound is NaN, not only when Max <= Min.
    if (!(hi > lo)) return 0.0;
    // Example: Min 0, Max 200, Value 50 gives 0.25; Value 250, stored before Max was lowered,
    // gives 1.25 and is clamped to 1.
    const double f = (v - lo) / (hi - lo);
    if (!(f > 0.0)) return 0.0;  // also NaN
    return f > 1.0 ? 1.0 : f;
}

void Panel::SetFill(Argb c) {
    fill_ = c;
    Changed();
}

void Panel::SetStroke(Argb c) {
    stroke_ = c;
    Changed();
}

void Panel::SetMovesWindow(bool m) {
    movesWindow_ = m;
    Changed();
}

void Panel::SetKeepsOwnColors(bool k) {
    keepsOwnColors_ = k;
    Changed();
}

void RichEdit::SetText(const std::string& t) {
    text_ = t;
    Changed();
}

void RichEdit::LoadFromFile(const std::string& winPath) {
    const std::string host = Prefix::Current().ToHost(winPath);
    // Only a regular file is read, and a FIFO under the name never stalls us.
    std::string content;
    // An empty host path is treated like an unreadable file. The content is read into a local
    // first, so a failure leaves text_ untouched.
    if (host.empty() || !ReadHostFile(host, content)) throw PlatformError("Cannot open file \"" + winPath + "\"");
    SetText(content);
}

}  // namespace plat::ui
