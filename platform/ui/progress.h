#pragma once
// The first pieces of the retained user-interface model: a progress bar and a
// text. Plain C++; a renderer mirrors them into real widgets.
#include <functional>
#include <string>

namespace plat::ui {

// Base of every model component: a name and a change notification the
// renderer listens to.
class Component {
public:
    explicit Component(std::string name = {}) : Name(std::move(name)) {}
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    std::string Name;
    // Called after a property changed (renderer hook); may be empty.
    std::function<void(Component&)> OnModelChanged;

protected:
    void Changed() {
        if (OnModelChanged) OnModelChanged(*this);
    }
};

// Progress bar with 32-bit float Min/Max/Value. Setting Value clamps it to
// Min..Max; setting Min or Max leaves Value as it is.
class ProgressBar : public Component {
public:
    using Component::Component;
    float Min() const { return min_; }
    float Max() const { return max_; }
    float Value() const { return value_; }
    void SetMin(float v) { min_ = v; Changed(); }
    void SetMax(float v) { max_ = v; Changed(); }
    void SetValue(float v);
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; Changed(); }

private:
    float min_ = 0.0f;
    float max_ = 100.0f;
    float value_ = 0.0f;
    bool visible_ = true;
};

// A text on a page.
class Text : public Component {
public:
    using Component::Component;
    const std::string& GetText() const { return text_; }
    void SetText(const std::string& t) { text_ = t; Changed(); }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; Changed(); }

private:
    std::string text_;
    bool visible_ = true;
};

}  // namespace plat::ui
