#pragma once
// Forms (windows) of the user-interface model and the tab control.
//
// A form owns its components (Add). Showing modally goes through the modal
// host seam: the renderer installs one that runs a nested event loop; tests
// install a responder that plays the user's part and returns.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/component.h"

namespace plat::ui {

class Button;

class TabItem : public Component {
public:
    using Component::Component;
    const std::string& GetText() const { return text_; }
    void SetText(const std::string& t);

private:
    std::string text_;
};

// Shows one of its tab items (children of kind TabItem) at a time. No tab
// strip is drawn: pages change by code.
class TabControl : public Component {
public:
    using Component::Component;
    std::vector<TabItem*> Items() const;
    int TabIndex() const { return index_; }
    // -1 .. count-1; other values are ignored.
    void SetTabIndex(int i);

private:
    int index_ = 0;
};

enum class WindowState { Normal, Minimized, Maximized };
enum class FormPosition { Designed, ScreenCenter, OwnerCenter };

class Form : public Component {
public:
    // A form starts hidden.
    explicit Form(std::string name = {});
    ~Form() override;

    // Creates a component owned by this form, below `parent` (null: the form).
    template <class T>
    T* Add(std::string name, Component* parent = nullptr) {
        auto p = std::make_unique<T>(std::move(name));
        T* raw = p.get();
        Adopt(std::move(p), parent);
        return raw;
    }
    // Owned components in creation order.
    const std::vector<Component*>& Components() const { return order_; }
    Component* Find(std::string_view name) const;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& c);
    // The picture the window system shows for the window (title, task bar).
    const Picture& Icon() const { return icon_; }
    void SetIcon(const Picture& p);
    bool Borderless() const { return borderless_; }
    void SetBorderless(bool b);
    FormPosition Position() const { return position_; }
    void SetPosition(FormPosition p);
    // The form an OwnerCenter form is centred on.
    Form* CenterOn() const { return centerOn_; }
    void SetCenterOn(Form* f);

    void Show();
    void Hide();
    // Asks OnCloseQuery (when attached); hides the form unless it said no.
    // Ends a modal show.
    void Close();
    void Minimize();
    void Restore();
    WindowState State() const { return state_; }
    // The window system changed the window's state (the user restored it
    // from the task bar, the window manager activated or maximised it): the
    // model follows, so that no later change puts the old state back.
    void UserWindowState(WindowState s);
    // Shows the form and returns once it was closed (or the host returned).
    void ShowModal();
    bool IsModal() const { return modal_; }

    // Keyboard focus within the form. SetFocused: the program put it there,
    // or the window system moved it on its own (the focused component was
    // disabled or hidden). UserFocus: the user did (Tab, Shift+Tab, a click).
    // When the default button loses the focus by being disabled (or gets it
    // while disabled), it takes the focus back once it is enabled again.
    Component* Focused() const { return focused_; }
    void SetFocused(Component* c);
    void UserFocus(Component* c);
    bool FocusedByUser() const { return userFocus_; }
    // The button Return/Enter activates unless the user put the focus on
    // another one.
    Button* DefaultButton() const { return default_; }
    void SetDefaultButton(Button* b);
    // The button Return/Enter would press now (see UserReturn), shown as the
    // window's default button; null when none.
    Button* ReturnButton() const;

    std::function<void(Component* sender, bool& canClose)> OnCloseQuery;
    // Renderer hook: the form and its components are about to go.
    std::function<void(Form&)> OnModelDestroyed;

    // User gestures. Return/Enter: the push button the user put the focus
    // on; else the default button (nothing while it is hidden or disabled:
    // never a Cancel that got the focus from the program). Each through its
    // user activation.
    bool UserReturn();
    // The platform's close key or the window's close command.
    void UserClose() { Close(); }

private:
    friend class Component;
    void Adopt(std::unique_ptr<Component> c, Component* parent);
    // Around a component's Enabled change (before and after the renderer
    // saw it): the default button's focus is noted and given back.
    void EnabledChanging(Component& c);
    void EnabledChanged(Component& c);
    void Focus(Component* c, bool byUser);

    std::vector<std::unique_ptr<Component>> owned_;
    std::vector<Component*> order_;
    std::string caption_;
    Picture icon_;
    bool borderless_ = false;
    FormPosition position_ = FormPosition::Designed;
    Form* centerOn_ = nullptr;
    WindowState state_ = WindowState::Normal;
    bool modal_ = false;
    Component* focused_ = nullptr;
    bool userFocus_ = false;
    Button* default_ = nullptr;
    bool defaultWantsFocus_ = false;
};

// Runs a modal show of a form: returns once the form is hidden. Without a
// host, ShowModal returns at once.
using ModalHost = std::function<void(Form&)>;
// Installs a host and returns the one it replaces.
ModalHost SetModalHost(ModalHost host);

// Measures how tall a text is when wrapped at a width (pixels). The default
// estimates from the font size; the renderer installs real font metrics.
using TextMeasurer = std::function<float(const std::string& text, const Font& font, float width)>;
TextMeasurer SetTextMeasurer(TextMeasurer m);
float MeasureTextHeight(const std::string& text, const Font& font, float width);
// Height of the screen area a window may use (pixels); renderer-installed.
float AvailableScreenHeight();
void SetAvailableScreenHeight(std::function<float()> f);

}  // namespace plat::ui
