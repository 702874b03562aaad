#pragma once
// The simple component kinds of the user-interface model: texts, buttons,
// radio buttons, check boxes, text boxes, images, progress bars, panels and a
// rich-text holder.
//
// User* members are what the renderer calls for a user gesture; they are
// ignored while the component is hidden or disabled (its own flags). Code
// may set properties and call handlers directly at any time.
#include <string>

#include "platform/ui/component.h"

namespace plat::ui {

enum class Align { Leading, Center, Trailing };

// A text on a page.
class Text : public Component {
public:
    using Component::Component;
    const std::string& GetText() const { return text_; }
    void SetText(const std::string& t);
    Argb Fill() const { return fill_; }
    void SetFill(Argb c);
    Align HorzAlign() const { return horz_; }
    Align VertAlign() const { return vert_; }
    void SetAlign(Align horz, Align vert);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool w);
    // Shown with a scroll bar when the text does not fit.
    bool Scrollable() const { return scrollable_; }
    void SetScrollable(bool s);

    NotifyEvent OnClick;
    bool UserClick();

private:
    std::string text_;
    Argb fill_ = 0xFF000000;
    Align horz_ = Align::Leading;
    Align vert_ = Align::Leading;
    bool wordWrap_ = true;
    bool scrollable_ = false;
};

class Button : public Component {
public:
    using Component::Component;
    const std::string& GetText() const { return text_; }
    void SetText(const std::string& t);

    NotifyEvent OnClick;
    // Runs the handler with this button as sender, whatever the flags.
    void Click();
    // Click, Space, Return: runs the handler only when visible and enabled.
    bool UserClick();

private:
    std::string text_;
};

// Radio buttons of one form with the same group name are exclusive: checking
// one unchecks the others. OnChange fires on check and on uncheck, from code
// too; when one gets checked, the ones it unchecks fire first.
class RadioButton : public Component {
public:
    using Component::Component;
    const std::string& GetText() const { return text_; }
    void SetText(const std::string& t);
    const std::string& GroupName() const { return group_; }
    void SetGroupName(const std::string& g) { group_ = g; }
    bool IsChecked() const { return checked_; }
    void SetIsChecked(bool c);

    NotifyEvent OnChange;
    // A click checks it (a checked radio stays checked).
    bool UserClick();

private:
    std::string text_;
    std::string group_;
    bool checked_ = false;
};

class CheckBox : public Component {
public:
    using Component::Component;
    const std::string& GetText() const { return text_; }
    void SetText(const std::string& t);
    bool IsChecked() const { return checked_; }
    // Fires OnChange on a real change.
    void SetIsChecked(bool c);

    NotifyEvent OnChange;
    bool UserClick();  // toggles

private:
    std::string text_;
    bool checked_ = false;
};

// A one-line editable text.
class TextBox : public Component {
public:
    using Component::Component;
    const std::string& GetText() const { return text_; }
    void SetText(const std::string& t);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool r);

    NotifyEvent OnChange;  // after the user edited the text
    bool UserEdit(const std::string& t);

private:
    std::string text_;
    bool readOnly_ = false;
};

// A picture holder. SetPicture stores a copy of the value.
class Image : public Component {
public:
    using Component::Component;
    const Picture& GetPicture() const { return picture_; }
    void SetPicture(const Picture& p);
    // Stretched to the component's size (else drawn centred at its own size).
    bool Stretch() const { return stretch_; }
    void SetStretch(bool s);

    NotifyEvent OnClick;
    bool UserClick();

private:
    Picture picture_;
    bool stretch_ = false;
};

// Progress bar with 32-bit float Min/Max/Value. Setting Value clamps it to
// Min..Max; setting Min or Max leaves Value as it is (it may then lie outside
// and reads back as stored).
class ProgressBar : public Component {
public:
    using Component::Component;
    float Min() const { return min_; }
    float Max() const { return max_; }
    float Value() const { return value_; }
    void SetMin(float v);
    void SetMax(float v);
    void SetValue(float v);
    Argb IndicatorColor() const { return indicator_; }
    Argb HighlightColor() const { return highlight_; }
    void SetColors(Argb indicator, Argb highlight);

    // Where the indicator stands, 0..1: (Value-Min)/(Max-Min) computed in
    // double and clamped; 0 when Max <= Min. Renderers map it onto their own
    // (integer) range, so raw values beyond 2^31 never reach a widget.
    double Fraction() const;

private:
    float min_ = 0.0f;
    float max_ = 100.0f;
    float value_ = 0.0f;
    Argb indicator_ = 0xFF77797D;
    Argb highlight_ = 0x55D0D1D2;
};

// A rectangle holding other components: backgrounds, bars, layouts.
class Panel : public Component {
public:
    using Component::Component;
    Argb Fill() const { return fill_; }  // 0: transparent
    void SetFill(Argb c);
    Argb Stroke() const { return stroke_; }  // 0: no border
    void SetStroke(Argb c);
    // A title bar: dragging it moves the window.
    bool MovesWindow() const { return movesWindow_; }
    void SetMovesWindow(bool m);
    // A card: what it holds is drawn in colours that go with its fill (dark
    // text on a light fill), whatever colours the system gives.
    bool KeepsOwnColors() const { return keepsOwnColors_; }
    void SetKeepsOwnColors(bool k);

private:
    Argb fill_ = 0;
    Argb stroke_ = 0;
    bool movesWindow_ = false;
    bool keepsOwnColors_ = false;
};

// A read-only text holder that loads a file (its content is kept as it is,
// no rich-text reading).
class RichEdit : public Component {
public:
    using Component::Component;
    const std::string& GetText() const { return text_; }
    void SetText(const std::string& t);
    // Windows path through the prefix. Throws PlatformError when the file
    // cannot be read; the text is then left as it was.
    void LoadFromFile(const std::string& winPath);

private:
    std::string text_;
};

}  // namespace plat::ui
