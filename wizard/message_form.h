#pragma once
// The program's one modal message window: a yes/no question, a question with
// a bold detail line and OK/Cancel, and a notice with one OK button. The
// caller reads Answer once the call returns.
//
// Layout: borderless, 390 x 222, centred on its owner (the wizard window): a
// 30-pixel title bar with the logo, a white panel with the illustration at
// the left and the texts at the right, a 50-pixel bottom bar with the
// buttons. When the text needs more room than the panel offers, the window
// grows in height (still 390 wide and centred); beyond the screen the text
// scrolls.
#include <string>

#include "platform/ui/model.h"

class TFormMessage : public plat::ui::Form {
public:
    // Resource names of the window's own pictures.
    static constexpr const char* kLogoPicture = "MSGLOGO";
    static constexpr const char* kQuestionPicture = "MSGQUESTION";
    static constexpr const char* kWarningPicture = "MSGWARNING";
    // Stored size and the parts of it that hold no text.
    static constexpr float kWidth = 390, kHeight = 222, kTopBar = 30, kBottomBar = 50;

    explicit TFormMessage(plat::ui::Form* owner);
    ~TFormMessage() override;

    // Components.
    plat::ui::Panel* BackgroundTop;
    plat::ui::Image* Image1;
    plat::ui::Panel* RectangleMain;
    plat::ui::Image* ImageIllustration;
    plat::ui::Image* ImageSpecimenQuestion;
    plat::ui::Image* ImageSpecimenWarning;
    plat::ui::Text* TextMessage;
    plat::ui::Text* SecondText;
    plat::ui::Panel* BackgroundBottom;
    plat::ui::Button* ButtonYes;
    plat::ui::Button* ButtonOk;
    plat::ui::Button* ButtonNo;

    // True only after ButtonYes was pressed during the latest AskQuestion or
    // AskWithDetails.
    bool Answer;

    void AskQuestion(const std::string& text, bool defaultYes);
    void AskWithDetails(const std::string& text, const std::string& detailText, bool defaultYes);
    void ShowNotice(const std::string& text);

    void ButtonYesClick(plat::ui::Component* sender);
    void ButtonNoClick(plat::ui::Component* sender);
    void ButtonOkClick(plat::ui::Component* sender);

private:
    void FitToText();
    void SetAnswerButton(plat::ui::Button* b);
};
