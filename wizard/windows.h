#pragma once
// The program's two windows as globals (created by the entry point, never
// destroyed before the process ends), and the engine's way to the message
// window.
#include <string>

#include "engine/engine_messages.h"

class TFormMainDbInstall;
class TFormMessage;

// Null until the entry point has created them.
extern TFormMainDbInstall* FormMainDbInstall;
extern TFormMessage* FormMessage;

// The message window as the engine sees it (questions and notices).
class TMessageFormEngineMessages final : public TEngineMessages {
public:
    explicit TMessageFormEngineMessages(TFormMessage& form) : form_(form) {}
    void AskQuestion(const std::string& text, bool defaultYes) override;
    bool Answer() const override;
    void ShowNotice(const std::string& text) override;

private:
    TFormMessage& form_;
};

// Gives the message window the wizard's title-bar logo and question icon.
// Does nothing while either window is missing.
void ShareMessageImages();
