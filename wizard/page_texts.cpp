// The texts of the pages in the chosen language, filled once at start-up.
#include <string>

#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/text/text.h"
#include "wizard/main_form.h"
#include "wizard/wizard_text.h"

using namespace plat::ui;
using wizdetail::UiFormat;

namespace {

// The welcome line of one database among several.
std::string WelcomeLine(const TDatabaseEmbedded& db) {
    switch (db.Type) {
    case dtTiles:
    case dtInterior:
    case dtCabinets:
    // The text number is kLineTiles plus the type's integer value, so these line texts must follow
    // the order of the database types.
    case dtHhd: return UiFormat(uitext::kLineTiles + static_cast<int>(db.Type), {db.Name});
    case dtWalls:
        return db.TargetName.empty() ? UiText(uitext::kLineWalls) : UiFormat(uitext::kLineWallsNamed, {db.TargetName});
    case dtMaterials:
    case dtDbMaterials:
        // Materials in their own folder read like the other materials.
        return db.TargetName.empty() ? UiText(uitext::kLineMaterials)
                                     : UiFormat(uitext::kLineMaterialsNamed, {db.TargetName});
    // Other types show the database name, or the target name when the name is empty.
    default: return !db.Name.empty() ? db.Name : db.TargetName;
    }
}

}  // namespace

void TFormMainDbInstall::InitPageTexts() {
    const TDatabaseEmbeddedVecAfterTypeMap databases = DbInstallThings->GetDatabasesByType();
    const int count = DbInstallThings->GetEmbeddedDatabaseCount();

    // A count of zero also gets the one-database title.
    const std::string title = UiText(count < 2 ? uitext::kTitleOneDatabase : uitext::kTitleSeveralDatabases);
    plat::SetApplicationTitle(title);
    SetCaption(title);
    TextTitle->SetText(title);

    if (count == 1) {
        const TDatabaseEmbedded* first = nullptr;
        // The map is walked in key order, and the first non-empty list holds the single database.
        for (const auto& [type, list] : databases) {
            if (!list.empty()) {
                first = &list.front();
                break;
            }
        }
        // When every list is empty, dtUnknown is used, which falls outside the range below and
        // gets the several-databases head.
        const EDatabaseType type = first ? first->Type : dtUnknown;
        TextWelcomeHead->SetText(UiText(type >= dtTiles && type <= dtMaterials
                                            ? uitext::kWelcomeHeadTiles + static_cast<int>(type)
                                            : uitext::kWelcomeHeadSeveral));
        for (Text* t : WelcomeDbTexts) t->SetVisible(false);
        if (first && !first->TargetName.empty()) {
            const bool byTarget = type == dtWalls || type == dtMaterials || type == dtDbMaterials;
            TextWelcomeDb01->SetText(byTarget ? first->TargetName : first->Name);
            TextWelcomeDb01->SetVisible(true);
        }
    } else {
        TextWelcomeHead->SetText(UiText(uitext::kWelcomeHeadSeveral));
        // At most six lines show: with exactly six, all are listed; with more, five are listed and
        // the sixth counts the rest. For example, a count of 9 lists 5 databases and then says 4
        // others.
        const int lines = count < 6 ? count : count == 6 ? 6 : 5;
        int filled = 0;
        for (const auto& [type, list] : databases) {
            for (const TDatabaseEmbedded& db : list) {
                // The break only leaves the inner loop, but every later list also breaks at once.
                if (filled >= lines || filled >= static_cast<int>(WelcomeDbTexts.size())) break;
                Text* line = WelcomeDbTexts[static_cast<size_t>(filled)];
                line->SetText(WelcomeLine(db));
                line->SetVisible(true);
                ++filled;
            }
        }
        // Lines left over from earlier fills are hidden.
        for (size_t i = static_cast<size_t>(filled); i < WelcomeDbTexts.size(); ++i)
            WelcomeDbTexts[i]->SetVisible(false);
        if (count > 6) {
            // The rest is count minus the five lines listed above.
            TextWelcomeDb06->SetText(UiFormat(uitext::kOtherDatabases, {plat::IntToStr(count - 5)}));
            TextWelcomeDb06->SetVisible(true);
        }
    }

    TextWelcomeFoot02->SetText(UiText(uitext::kCloseProgramsWarning));
    // The warning text is set here but starts hidden.
    TextWelcomeFoot02->SetVisible(false);

    GroupBoxChoosePathCaption->SetText(UiText(uitext::kPathGroupCaption));
    ButtonChoosePathChooseManuallyBrowse->SetText(UiText(uitext::kBrowse));
    BuildPathChoices();

    TextInstallMainActivity->SetText(UiText(uitext::kInstallProgress));
    TextFinalMessage->SetText(UiText(uitext::kInstallSucceeded));

    // Layout runs last, after every text on these pages is in place.
    LayoutWelcomePage();
    LayoutPathPage();
    LayoutFinalPage();
}
