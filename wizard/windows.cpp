/*
 * Defines the two window globals and an adapter that passes the engine's questions, answers and
 * notices to a message form held by reference. ShareMessageImages copies the main window's
 * pictures to the message window and uses the logo as its icon.
 */
#include "wizard/windows.h"

#include "wizard/main_form.h"
#include "wizard/message_form.h"

TFormMainDbInstall* FormMainDbInstall = nullptr;
TFormMessage* FormMessage = nullptr;

void TMessageFormEngineMessages::AskQuestion(const std::string& text, bool defaultYes) {
    form_.AskQuestion(text, defaultYes);
}

bool TMessageFormEngineMessages::Answer() const { return form_.Answer; }

void TMessageFormEngineMessages::ShowNotice(const std::string& text) { form_.ShowNotice(text); }

void ShareMessageImages() {
    if (!FormMainDbInstall || !FormMessage) return;
    FormMessage->Image1->SetPicture(FormMainDbInstall->Image3->GetPicture());
    FormMessage->SetIcon(FormMessage->Image1->GetPicture());
    FormMessage->ImageSpecimenQuestion->SetPicture(FormMainDbInstall->Image4->GetPicture());
}
