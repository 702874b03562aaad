/*
 * Builds the one modal message window and reuses it for every message. Each of AskQuestion,
 * AskWithDetails and ShowNotice sets the button labels, the illustration, the texts and which
 * buttons show. Each then calls FitToText to size the window for the text, and ShowModal, which
 * returns once a button closes the window. Only ButtonYesClick sets Answer; the two question calls
 * reset it to false before they show the window.
 */
#include "wizard/message_form.h"

#include <algorithm>

#include "environment/general_module.h"
#include "environment/ui_text_numbers.h"

using namespace plat::ui;

namespace {

// Inner margins of the white panel and the text column.
constexpr float kMargin = 12, kTextX = 80, kTextWidth = 300, kDetailGap = 8;
// Bottom-bar geometry: Yes sits 60 pixels from the left edge and No mirrors it (390 - 60 - 112 =
// 218), while OK is centred ((390 - 112) / 2 = 139).
constexpr float kButtonW = 112, kButtonH = 26, kButtonY = 12;

}  // namespace

TFormMessage::TFormMessage(Form* owner) : Form("FormMessage") {
    // The stored layout.
    SetBorderless(true);
    SetBounds(0, 0, kWidth, kHeight);
    // With an owner the window centres on it; without one (a null owner) it centres on the screen.
    SetPosition(owner ? FormPosition::OwnerCenter : FormPosition::ScreenCenter);
    SetCenterOn(owner);

    BackgroundTop = Add<Panel>("BackgroundTop");
    BackgroundTop->SetBounds(0, 0, kWidth, kTopBar);
    BackgroundTop->SetFill(0xFF3A4556);
    BackgroundTop->SetMovesWindow(true);
    Image1 = Add<Image>("Image1", BackgroundTop);
    Image1->SetBounds(6, 3, 24, 24);
    Image1->SetPicture(LoadPictureResource(kLogoPicture));
    SetIcon(Image1->GetPicture());

    RectangleMain = Add<Panel>("RectangleMain");
    RectangleMain->SetBounds(0, kTopBar, kWidth, kHeight - kTopBar - kBottomBar);
    RectangleMain->SetFill(0xFFFFFFFF);
    ImageIllustration = Add<Image>("ImageIllustration", RectangleMain);
    ImageIllustration->SetBounds(8, kMargin, 64, 64);
    // The two specimen images stay hidden and only hold the question and warning pictures; each
    // call copies one of them into ImageIllustration.
    ImageSpecimenQuestion = Add<Image>("ImageSpecimenQuestion", RectangleMain);
    ImageSpecimenQuestion->SetBounds(0, 0, 16, 16);
    ImageSpecimenQuestion->SetVisible(false);
    ImageSpecimenQuestion->SetPicture(LoadPictureResource(kQuestionPicture));
    ImageSpecimenWarning = Add<Image>("ImageSpecimenWarning", RectangleMain);
    ImageSpecimenWarning->SetBounds(0, 0, 16, 16);
    ImageSpecimenWarning->SetVisible(false);
    ImageSpecimenWarning->SetPicture(LoadPictureResource(kWarningPicture));
    ImageIllustration->SetPicture(ImageSpecimenQuestion->GetPicture());

    TextMessage = Add<Text>("TextMessage", RectangleMain);
    TextMessage->SetFont(Font{12, false, false});
    TextMessage->SetFill(0xFF202020);
    // Scrolling lets a message taller than FitToText's largest panel still be read.
    TextMessage->SetScrollable(true);
    SecondText = Add<Text>("SecondText", RectangleMain);
    SecondText->SetFont(Font{12, true, false});
    SecondText->SetFill(0xFF202020);
    SecondText->SetVisible(false);

    BackgroundBottom = Add<Panel>("BackgroundBottom");
    BackgroundBottom->SetFill(0xFFE9EBEE);
    ButtonYes = Add<Button>("ButtonYes", BackgroundBottom);
    ButtonYes->SetBounds(60, kButtonY, kButtonW, kButtonH);
    ButtonOk = Add<Button>("ButtonOk", BackgroundBottom);
    ButtonOk->SetBounds((kWidth - kButtonW) / 2, kButtonY, kButtonW, kButtonH);
    ButtonNo = Add<Button>("ButtonNo", BackgroundBottom);
    ButtonNo->SetBounds(kWidth - 60 - kButtonW, kButtonY, kButtonW, kButtonH);
    for (Button* b : {ButtonYes, ButtonOk, ButtonNo}) b->SetFont(Font{10, false, false});
    ButtonYes->OnClick = [this](Component* s) { ButtonYesClick(s); };
    ButtonNo->OnClick = [this](Component* s) { ButtonNoClick(s); };
    ButtonOk->OnClick = [this](Component* s) { ButtonOkClick(s); };
    // Sized once here with no text yet: the measured height is at least 1, so the panel keeps its
    // minimum of 222 - 30 - 50 = 142 pixels.
    FitToText();

    Answer = false;
    ButtonOk->SetText(UiText(uitext::kOk));
    ButtonYes->SetText(UiText(uitext::kYes));
    ButtonNo->SetText(UiText(uitext::kNo));
}

TFormMessage::~TFormMessage() = default;

void TFormMessage::AskQuestion(const std::string& text, bool defaultYes) {
    // The labels are set again on every call because AskWithDetails relabels Yes and No on this
    // same window.
    ButtonOk->SetText(UiText(uitext::kOk));
    ButtonYes->SetText(UiText(uitext::kYes));
    ButtonNo->SetText(UiText(uitext::kNo));
    ImageIllustration->SetPicture(ImageSpecimenQuestion->GetPicture());
    ImageIllustration->SetVisible(true);
    TextMessage->SetText(text);
    ButtonOk->SetVisible(false);
    ButtonYes->SetVisible(true);
    ButtonNo->SetVisible(true);
    SecondText->SetVisible(false);
    SetAnswerButton(defaultYes ? ButtonYes : ButtonNo);
    // Reset before showing, so a Yes from an earlier question is never read as this one's answer.
    Answer = false;
    FitToText();
    ShowModal();
}

void TFormMessage::AskWithDetails(const std::string& text, const std::string& detailText, bool defaultYes) {
    ButtonOk->SetText(UiText(uitext::kOk));
    // Yes is shown as OK and No as Cancel here, but OK still goes through ButtonYesClick and sets
    // Answer to true.
    ButtonYes->SetText(UiText(uitext::kOk));
    ButtonNo->SetText(UiText(uitext::kCancel));
    ImageIllustration->SetPicture(ImageSpecimenWarning->GetPicture());
    ImageIllustration->SetVisible(true);
    TextMessage->SetText(text);
    SecondText->SetText(detailText);
    SecondText->SetVisible(true);
    ButtonOk->SetVisible(false);
    ButtonYes->SetVisible(true);
    ButtonNo->SetVisible(true);
    SetAnswerButton(defaultYes ? ButtonYes : ButtonNo);
    Answer = false;
    FitToText();
    ShowModal();
}

// A notice leaves Answer untouched: its OK button only closes the window.
void TFormMessage::ShowNotice(const std::string& text) {
    ButtonOk->SetText(UiText(uitext::kOk));
    ButtonYes->SetText(UiText(uitext::kYes));
    ButtonNo->SetText(UiText(uitext::kNo));
    ImageIllustration->SetPicture(ImageSpecimenWarning->GetPicture());
    ImageIllustration->SetVisible(true);
    TextMessage->SetText(text);
    ButtonOk->SetVisible(true);
    ButtonYes->SetVisible(false);
    ButtonNo->SetVisible(false);
    SecondText->SetVisible(false);
    SetAnswerButton(ButtonOk);
    FitToText();
    ShowModal();
}

// The answer offered first: it has the focus, and Return gives it unless
// the user moves the focus to another button.
void TFormMessage::SetAnswerButton(Button* b) {
    SetDefaultButton(b);
    SetFocused(b);
}

// Only this button sets Answer; No and OK close the window with Answer left as the question call
// set it (false).
void TFormMessage::ButtonYesClick(Component*) {
    Answer = true;
    Close();
}

void TFormMessage::ButtonNoClick(Component*) { Close(); }

void TFormMessage::ButtonOkClick(Component*) { Close(); }

// The stored 142-pixel panel holds two lines of 12-point text; longer texts
// (the overwrite question lists up to four databases) get a taller window.
void TFormMessage::FitToText() {
    // Worked numbers: a 200-pixel message with a 16-pixel detail line needs 12 + 200 + 8 + 16 + 12
    // = 248. The panel is 248 if the screen allows it, never less than 142, so the window becomes
    // 30 + 248 + 50 = 328 high.
    const float minPanel = kHeight - kTopBar - kBottomBar;
    const float textH = std::max(1.0f, MeasureTextHeight(TextMessage->GetText(), TextMessage->GetFont(), kTextWidth));
    const bool detail = SecondText->Visible();
    const float detailH = detail ? MeasureTextHeight(SecondText->GetText(), SecondText->GetFont(), kTextWidth) : 0.0f;
    const float needed = kMargin + textH + (detail ? kDetailGap + detailH : 0.0f) + kMargin;
    // The upper bound never drops below the stored panel, even on a very small screen.
    const float maxPanel = std::max(minPanel, AvailableScreenHeight() - kTopBar - kBottomBar);
    const float panel = std::min(std::max(minPanel, needed), maxPanel);

    // The window keeps its current X and Y; only its height follows the panel.
    SetBounds(GetBounds().X, GetBounds().Y, kWidth, kTopBar + panel + kBottomBar);
    RectangleMain->SetBounds(0, kTopBar, kWidth, panel);
    // The detail line is anchored to the bottom margin: with the numbers above, 248 - 12 - 16 =
    // 220. Without a detail line, detailH is 0 and it collapses to the margin.
    const float detailTop = panel - kMargin - detailH;
    SecondText->SetBounds(kTextX, detailTop, kTextWidth, detailH);
    // The message fills the room above the detail line and scrolls when
    // even the screen is too small for it.
    const float textBottom = detail ? detailTop - kDetailGap : panel - kMargin;
    TextMessage->SetBounds(kTextX, kMargin, kTextWidth, std::max(1.0f, textBottom - kMargin));
    BackgroundBottom->SetBounds(0, kTopBar + panel, kWidth, kBottomBar);
}
