#pragma once
// The engine's way to the program's message window. The engine never includes
// the wizard: the entry point, once it has created the message window, hands
// an adapter to SetEngineMessages. Until then there is none, and the engine
// falls back to the platform message box.
#include <string>

class TEngineMessages {
public:
    virtual ~TEngineMessages() = default;
    // A yes/no question; returns once the window is closed.
    virtual void AskQuestion(const std::string& text, bool defaultYes) = 0;
    // True only when Yes was pressed during the latest question.
    virtual bool Answer() const = 0;
    // A notice with one OK button; returns once the window is closed.
    virtual void ShowNotice(const std::string& text) = 0;
};

// Not owned; null until the message window exists.
void SetEngineMessages(TEngineMessages* messages);
TEngineMessages* GetEngineMessages();
