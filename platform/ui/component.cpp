/*
 * Implements the model pieces of component.h: colour text parsing and formatting, pictures over
 * shared bytes, and the base Component's setters and parent links. Each property setter stores its
 * value and then calls Changed, even when the value is unchanged. Parent and child links are kept
 * in step: SetParent edits both sides, and the destructor detaches the component and clears its
 * children's back-pointers.
 */
#include "platform/ui/component.h"

#include <algorithm>

#include "platform/resources/resources.h"
#include "platform/ui/form.h"

namespace plat::ui {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Argb> ParseArgb(std::string_view text) {
    if (text.size() != 9 && text.size() != 7) return std::nullopt;
    if (text[0] != '#') return std::nullopt;
    Argb v = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) return std::nullopt;
        // Digits fill from the top. Example: "#80FF0000" gives 0x80FF0000, and "#00FF00" gives
        // 0x0000FF00 here, then 0xFF00FF00 once the opaque alpha is added below.
        v = (v << 4) | static_cast<Argb>(d);
    }
    if (text.size() == 7) v |= 0xFF000000u;
    return v;
}

std::string FormatArgb(Argb color) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "#";
    for (int shift = 28; shift >= 0; shift -= 4) s += digits[(color >> shift) & 0xF];
    return s;
}

Picture::Picture(std::string name, std::string encodedBytes)
    : name_(std::move(name)), bytes_(std::make_shared<const std::string>(std::move(encodedBytes))) {}

const std::string& Picture::Bytes() const {
    static const std::string empty;
    // A default picture has no shared bytes, so the static empty string keeps the returned
    // reference valid.
    return bytes_ ? *bytes_ : empty;
}

Picture LoadPictureResource(const std::string& name) {
    std::string bytes;
    if (!ResourceFile::Self().ReadAll(name, bytes)) bytes.clear();
    return Picture(name, std::move(bytes));
}

Component::~Component() {
    SetParent(nullptr);
    // SetParent(nullptr) first removes this component from its parent's list. Children are cleared
    // directly, because calling SetParent on a child would erase from children_ while this loop
    // walks it.
    for (Component* c : children_) c->parent_ = nullptr;
}

void Component::SetVisible(bool v) {
    visible_ = v;
    Changed();
}

void Component::SetEnabled(bool v) {
    enabled_ = v;
    // The owning form hears of the change both before and after, and EnabledSet already sees the
    // new flag.
    if (owner_) owner_->EnabledChanging(*this);
    EnabledSet();
    Changed();
    if (owner_) owner_->EnabledChanged(*this);
}

void Component::SetOpacity(float v) {
    opacity_ = std::clamp(v, 0.0f, 1.0f);
    Changed();
}

void Component::SetBounds(float x, float y, float width, float height) {
    bounds_ = {x, y, width, height};
    Changed();
}

void Component::SetHeight(float h) {
    bounds_.Height = h;
    Changed();
}

void Component::SetWidth(float w) {
    bounds_.Width = w;
    Changed();
}

void Component::SetCursor(Cursor c) {
    cursor_ = c;
    Changed();
}

void Component::SetFont(const Font& f) {
    font_ = f;
    Changed();
}

void Component::SetParent(Component* parent) {
    // Setting the current parent again does nothing, so a component is never listed twice.
    if (parent == parent_) return;
    // A component never goes below itself or one of its own children.
    for (Component* p = parent; p; p = p->parent_)
        if (p == this) return;
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    // Appended at the end, so Children keeps the order of attachment.
    if (parent_) parent_->children_.push_back(this);
}

}  // namespace plat::ui
