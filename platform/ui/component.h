#pragma once
// The retained user-interface model: plain C++ objects that the system's code
// reads and writes. A renderer (platform/ui/qt) mirrors them into real widgets
// and turns user gestures into the User* calls below; tests drive the model
// directly. Properties such as Visible and Enabled are the component's own
// flags: they are never read back from a widget (a component on a page that
// is not shown still reports its own flag).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ui {

class Component;
class Form;

// Handler with the component that raised the event (null for direct calls).
using NotifyEvent = std::function<void(Component* sender)>;

// 32-bit colour, alpha in the top byte (0xAARRGGBB).
using Argb = uint32_t;
// "#AARRGGBB" (or "#RRGGBB", taken as opaque); nullopt for anything else.
std::optional<Argb> ParseArgb(std::string_view text);
// "#AARRGGBB" with upper-case digits.
std::string FormatArgb(Argb color);

struct Font {
    float Size = 9.0f;  // points
    bool Bold = false;
    bool Underline = false;
    bool operator==(const Font&) const = default;
};

// Position and size in pixels, relative to the parent component.
struct Bounds {
    float X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const Bounds&) const = default;
};

enum class Cursor { Default, Hand };

// A picture: an immutable, shared image (encoded bytes, e.g. PNG) with a
// name tag that tells which picture it is. Copying is cheap and a copy is an
// independent value: assigning another picture to one leaves the other alone.
class Picture {
public:
    Picture() = default;
    Picture(std::string name, std::string encodedBytes);
    const std::string& Name() const { return name_; }
    // Empty when the picture holds no image.
    const std::string& Bytes() const;
    bool Empty() const { return !bytes_ || bytes_->empty(); }
    // Identity of the shared image (a renderer caches decoded images by it).
    const void* Key() const { return bytes_.get(); }
    bool operator==(const Picture& o) const { return name_ == o.name_ && bytes_ == o.bytes_; }

private:
    std::string name_;
    std::shared_ptr<const std::string> bytes_;
};

// A picture from the program's own resources (encoded bytes under `name`).
// A missing resource gives an empty picture that still carries the name.
Picture LoadPictureResource(const std::string& name);

// Base of every model component. A component may sit in a form (which owns
// it) and below a parent component (positions are relative to the parent).
class Component {
public:
    explicit Component(std::string name = {}) : Name(std::move(name)) {}
    // Leaves its parent; its children lose their parent.
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    std::string Name;
    // Called after a property changed (renderer hook); may be empty.
    std::function<void(Component&)> OnModelChanged;

    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    float Opacity() const { return opacity_; }
    void SetOpacity(float v);
    const Bounds& GetBounds() const { return bounds_; }
    void SetBounds(float x, float y, float width, float height);
    float Height() const { return bounds_.Height; }
    void SetHeight(float h);
    float Width() const { return bounds_.Width; }
    void SetWidth(float w);
    Cursor GetCursor() const { return cursor_; }
    void SetCursor(Cursor c);
    const Font& GetFont() const { return font_; }
    void SetFont(const Font& f);

    Form* Owner() const { return owner_; }
    Component* Parent() const { return parent_; }
    const std::vector<Component*>& Children() const { return children_; }
    // Moves the component below another one (null: no parent).
    void SetParent(Component* parent);

    // True when a user gesture may reach this component: its own Visible and
    // Enabled flags are both set.
    bool AcceptsUser() const { return visible_ && enabled_; }

protected:
    void Changed() {
        if (OnModelChanged) OnModelChanged(*this);
    }
    // Hook for kinds whose Enabled flag drives more than the widget (timers).
    virtual void EnabledSet() {}

private:
    friend class Form;
    bool visible_ = true;
    bool enabled_ = true;
    float opacity_ = 1.0f;
    Bounds bounds_;
    Cursor cursor_ = Cursor::Default;
    Font font_;
    Form* owner_ = nullptr;
    Component* parent_ = nullptr;
    std::vector<Component*> children_;
};

// Calls a handler through a copy, so that the handler may replace or clear
// the member it was called through.
template <class F, class... A>
void Raise(const F& handler, A&&... args) {
    if (!handler) return;
    F copy = handler;
    copy(std::forward<A>(args)...);
}

}  // namespace plat::ui
