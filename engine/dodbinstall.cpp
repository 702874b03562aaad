// The engine object: its lifetime, its small accessors and the two ways it
// ends the process.
#include "engine/dodbinstall.h"

#include <utility>

#include "engine/engine_messages.h"
#include "environment/general_module.h"
#include "environment/ui_text_numbers.h"
#include "platform/app/app.h"
#include "platform/app/shell.h"

namespace {
TEngineMessages* g_engineMessages = nullptr;
}  // namespace

void SetEngineMessages(TEngineMessages* messages) { g_engineMessages = messages; }

TEngineMessages* GetEngineMessages() { return g_engineMessages; }

TDoDbInstallThings::TDoDbInstallThings(std::unique_ptr<MyFileOp> fileOp, TDatabaseEmbeddedVecAfterTypeMap databases)
    : DatabasesByType(std::move(databases)), FileOp(std::move(fileOp)) {}

// The members' own destructors run in the right order (see the header).
TDoDbInstallThings::~TDoDbInstallThings() = default;

int TDoDbInstallThings::GetEmbeddedDatabaseCount() const {
    int count = 0;
    for (const auto& entry : DatabasesByType) count += static_cast<int>(entry.second.size());
    return count;
}

TCadAppInstalledVec TDoDbInstallThings::GetCadAppCandidates() const { return CandidateApps; }

bool TDoDbInstallThings::ConfirmExit() {
    TEngineMessages* messages = GetEngineMessages();
    // Without a message window there is nobody to ask; the close is refused.
    if (!messages) return false;
    messages->AskQuestion(UiText(uitext::kExitQuestion), false);
    if (messages->Answer()) plat::ExitProcess(2);
    return false;
}

void TDoDbInstallThings::FatalError(const std::string& text) {
    if (TEngineMessages* messages = GetEngineMessages()) messages->ShowNotice(text);
    else ShowStartupNotice(text);
    plat::ExitProcess(3);
}

void ShowStartupNotice(const std::string& text) {
    // An installer without its texts still gives the box a caption.
    const std::string caption = UiText(uitext::kNoticeCaption);
    plat::ShowMessageBox(caption.empty() ? plat::kExceptionCaption : caption, text, plat::MessageBoxKind::Warning);
}
