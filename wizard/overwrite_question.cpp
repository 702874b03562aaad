// The overwrite question: carried databases already installed in the target
// are listed on the overwrite page, whose texts then make up the question.
#include <algorithm>
#include <string>

#include "environment/general_module.h"
#include "platform/text/text.h"
#include "wizard/main_form.h"
#include "wizard/wizard_text.h"

using namespace plat::ui;
using wizdetail::UiFormat;

namespace {

// The overwrite page has four name/date row pairs; VerifyPathTexts is indexed up to kRows - 1, so
// it must hold at least four pairs.
constexpr int kRows = 4;

}  // namespace

// Returns true only when no carried database is already in the target, which leaves nothing to
// ask. Zero and one both take the singular header and footer.
bool TFormMainDbInstall::FillOverwriteConfirmation() {
    const TDatabaseAndTargetDatePairVec pairs = DbInstallThings->GetInstalledDatabaseDates(SelectedTargetFolder());
    const int n = static_cast<int>(pairs.size());
    TextVerifyPathHeader->SetText(UiText(n < 2 ? uitext::kExistsHeaderOne : uitext::kExistsHeaderSeveral));
    TextVerifyPathFoota->SetText(UiText(n < 2 ? uitext::kExistsFooterOne : uitext::kExistsFooterSeveral));

    const int rows = std::min(n, kRows);
    for (int i = 0; i < rows; ++i) {
        const auto& [db, existing] = pairs[static_cast<size_t>(i)];
        auto [nameLine, dateLine] = VerifyPathTexts[static_cast<size_t>(i)];
        // Types from dtTiles to dtHhd get their own line format, numbered kLineTiles plus the
        // type's value; any other type shows its bare name.
        const bool lineType = db.Type >= dtTiles && db.Type <= dtHhd;
        nameLine->SetText(lineType ? UiFormat(uitext::kLineTiles + static_cast<int>(db.Type), {db.Name}) : db.Name);
        dateLine->SetText(wizdetail::WithLineBreaks(
            UiFormat(uitext::kExistsDates, {FormatDatabaseDate(db.MDate), FormatDatabaseDate(existing)})));
        nameLine->SetVisible(true);
        dateLine->SetVisible(true);
    }
    for (int i = rows; i < kRows; ++i) {
        VerifyPathTexts[static_cast<size_t>(i)].first->SetVisible(false);
        VerifyPathTexts[static_cast<size_t>(i)].second->SetVisible(false);
    }
    // With more than four, the last row becomes a count of the rest: for n = 6, three named rows
    // are followed by a line for 6 - 3 = 3 others, with no date line.
    if (n > kRows) {
        auto [nameLine, dateLine] = VerifyPathTexts[kRows - 1];
        nameLine->SetText(UiFormat(uitext::kOtherDatabases, {plat::IntToStr(n - (kRows - 1))}));
        nameLine->SetVisible(true);
        dateLine->SetVisible(false);
    }
    return n == 0;
}

// Only what the overwrite page shows goes into the question: the overflow
// row brings its name line alone.
std::string TFormMainDbInstall::ComposeOverwriteQuestion() const {
    // The header, a space, then each shown name line followed by a newline; a shown date line is
    // set off by a blank line before it.
    std::string text = TextVerifyPathHeader->GetText() + " ";
    for (const auto& [nameLine, dateLine] : VerifyPathTexts) {
        if (!nameLine->Visible()) continue;
        text += nameLine->GetText() + "\n";
        if (dateLine->Visible()) text += "\n" + dateLine->GetText() + "\n";
    }
    return text;
}
