/*
 * Forms own their components and track focus, the default button, window state and modal shows.
 * Add wraps each component in a unique_ptr kept in owned_, and order_ keeps raw pointers in
 * creation order for Find and Components. Focus changes are recorded together with whether the
 * user made them; ReturnButton uses that flag to choose between the focused button and the
 * default. The modal host, the text measurer and the screen height are process-wide hooks kept in
 * one lazily created static. Each hook has a built-in fallback for when nothing is installed.
 */
#include "platform/ui/form.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/controls.h"

namespace plat::ui {

namespace {

// The installed hooks. Seams() creates them on first use and shares them across all forms.
struct UiSeams {
    ModalHost modalHost;
    TextMeasurer measurer;
    std::function<float()> screenHeight;
};

UiSeams& Seams() {
    static UiSeams s;
    return s;
}

}  // namespace

void TabItem::SetText(const std::string& t) {
    text_ = t;
    Changed();
}

// The list is rebuilt from Children on each call and keeps only TabItem children, so counts
// reflect the current children.
std::vector<TabItem*> TabControl::Items() const {
    std::vector<TabItem*> items;
    for (Component* c : Children())
        if (auto* item = dynamic_cast<TabItem*>(c)) items.push_back(item);
    return items;
}

void TabControl::SetTabIndex(int i) {
    // With three items, -1 through 2 are accepted; 3 or -2 return without storing or calling
    // Changed.
    if (i < -1 || i >= static_cast<int>(Items().size())) return;
    index_ = i;
    Changed();
}

// The flag is assigned directly, so construction makes no SetVisible or Changed call.
Form::Form(std::string name) : Component(std::move(name)) { visible_ = false; }

Form::~Form() {
    // The hook runs while every component still exists.
    if (OnModelDestroyed) OnModelDestroyed(*this);
    // Later components may sit below earlier ones: release in reverse.
    focused_ = nullptr;
    default_ = nullptr;
    defaultWantsFocus_ = false;
    while (!owned_.empty()) owned_.pop_back();
}

void Form::Adopt(std::unique_ptr<Component> c, Component* parent) {
    c->owner_ = this;
    c->SetParent(parent ? parent : this);
    // The raw pointer is taken before c is moved into owned_.
    order_.push_back(c.get());
    owned_.push_back(std::move(c));
}

Component* Form::Find(std::string_view name) const {
    // Linear scan: with duplicate names the earliest created wins, and null means no match.
    for (Component* c : order_)
        if (c->Name == name) return c;
    return nullptr;
}

void Form::SetCaption(const std::string& c) {
    caption_ = c;
    Changed();
}

void Form::SetIcon(const Picture& p) {
    icon_ = p;
    Changed();
}

void Form::SetBorderless(bool b) {
    borderless_ = b;
    Changed();
}

void Form::SetPosition(FormPosition p) {
    position_ = p;
    Changed();
}

void Form::SetCenterOn(Form* f) {
    centerOn_ = f;
    Changed();
}

void Form::Show() { SetVisible(true); }

void Form::Hide() { SetVisible(false); }

void Form::Close() {
    bool canClose = true;
    if (OnCloseQuery) {
        // Calling a copy lets the handler reassign OnCloseQuery while it runs; canClose starts
        // true.
        auto query = OnCloseQuery;
        query(this, canClose);
    }
    if (canClose) Hide();
}

void Form::Minimize() {
    state_ = WindowState::Minimized;
    Changed();
}

void Form::Restore() {
    state_ = WindowState::Normal;
    Changed();
}

void Form::UserWindowState(WindowState s) {
    if (s == state_) return;
    state_ = s;
    Changed();
}

void Form::ShowModal() {
    // A second ShowModal while one is running returns at once.
    if (modal_) return;
    modal_ = true;
    state_ = WindowState::Normal;
    // The destructor runs when ShowModal leaves, by return or by exception, and resets modal_ and
    // visible_ directly.
    struct EndModal {
        Form& f;
        ~EndModal() {
            f.modal_ = false;
            f.visible_ = false;
            f.Changed();
        }
    } end{*this};
    Show();
    if (Seams().modalHost) {
        // The host is copied so installing another host during the modal run cannot destroy the
        // running one.
        ModalHost host = Seams().modalHost;
        host(*this);
    }
}

void Form::SetFocused(Component* c) { Focus(c, false); }

// Clearing the focus to null is never recorded as a user action.
void Form::UserFocus(Component* c) { Focus(c, c != nullptr); }

void Form::Focus(Component* c, bool byUser) {
    // Components of other forms are ignored; null clears the focus.
    if (c && c->Owner() != this) return;
    // Focusing the default button while it is disabled arms its claim on the focus once it is
    // enabled again.
    if (c && c == default_ && !c->Enabled()) defaultWantsFocus_ = true;
    focused_ = c;
    userFocus_ = byUser;
    Changed();
}

void Form::EnabledChanging(Component& c) {
    // Only the default button matters, and only while it reads as disabled.
    if (&c != default_ || c.Enabled()) return;
    // Being disabled: a renderer moves the focus away (to Cancel, say).
    if (!focused_ || focused_ == &c) defaultWantsFocus_ = true;
}

void Form::EnabledChanged(Component& c) {
    // The flag is cleared first, so the focus is given back once, as a program focus.
    if (&c != default_ || !c.Enabled() || !defaultWantsFocus_) return;
    defaultWantsFocus_ = false;
    SetFocused(&c);
}

void Form::SetDefaultButton(Button* b) {
    default_ = b;
    Changed();
}

Button* Form::ReturnButton() const {
    auto* focused = dynamic_cast<Button*>(focused_);
    // A button the program focused, or one hidden or disabled, does not take Return; the default
    // does.
    if (focused && userFocus_ && focused->AcceptsUser()) return focused;
    return default_;
}

bool Form::UserReturn() {
    Button* b = ReturnButton();
    // Returns false without a button, or when its UserClick refuses.
    return b && b->UserClick();
}

ModalHost SetModalHost(ModalHost host) {
    // The previous host is returned so a caller can put it back.
    ModalHost old = std::move(Seams().modalHost);
    Seams().modalHost = std::move(host);
    return old;
}

TextMeasurer SetTextMeasurer(TextMeasurer m) {
    TextMeasurer old = std::move(Seams().measurer);
    Seams().measurer = std::move(m);
    return old;
}

float MeasureTextHeight(const std::string& text, const Font& font, float width) {
    if (Seams().measurer) return Seams().measurer(text, font, width);
    // Estimate: 1 pt = 4/3 px at 96 dpi; a character is about 0.55 em wide,
    // a line about 1.25 em high.
    const float em = font.Size * 4.0f / 3.0f;
    // Example: a 12 pt font gives em 16 px and 8.8 px per character; a width of 100 px fits
    // floor(11.36) = 11 characters per line, never fewer than 1.
    const float perLine = std::max(1.0f, std::floor(width / (em * 0.55f)));
    float lines = 0;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        const size_t len = (nl == std::string::npos ? text.size() : nl) - start;
        // Each segment counts at least one line, so an empty text or a trailing newline still adds
        // a line. With the example above, 25 characters need ceil(25/11) = 3 lines, or 60 px.
        lines += std::max(1.0f, std::ceil(static_cast<float>(len) / perLine));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines * em * 1.25f;
}

// Without an installed function the height is 768 px.
float AvailableScreenHeight() { return Seams().screenHeight ? Seams().screenHeight() : 768.0f; }

void SetAvailableScreenHeight(std::function<float()> f) { Seams().screenHeight = std::move(f); }

}  // namespace plat::ui
