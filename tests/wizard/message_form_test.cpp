// The message window's operations with a modal host that plays the user.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/wizard/message_fixture.h"

using namespace plat::ui;

namespace {

// What the window looks like when it is shown (step 8).
struct Look {
    // Button captions as the user would read them; an empty string stands for a hidden button, so
    // one comparison checks visibility and caption together.
    std::string ok, yes, no;  // caption, "" when hidden
    std::string picture;
    std::string detail;  // "" when hidden
    std::string focus;
    bool answer;
    // Defaulted equality compares all seven fields member by member, and EXPECT_EQ on two Looks
    // relies on it.
    bool operator==(const Look&) const = default;
};

// Lets gtest print both Looks when an EXPECT_EQ fails, so the message shows which field differs.
std::ostream& operator<<(std::ostream& os, const Look& l) {
    return os << "{ok=" << l.ok << " yes=" << l.yes << " no=" << l.no << " pic=" << l.picture << " detail=" << l.detail
              << " focus=" << l.focus << " answer=" << l.answer << "}";
}

// Replaces the modal host: showing the form calls the lambda installed in SetUp instead of running
// a loop, so each show returns once that lambda has recorded the window and played the user.
struct MessageFixture : ::testing::Test {
    TGeneralMod mod{TGeneralMod::Bare{}};
    std::unique_ptr<TFormMessage> form;
    // Left empty, the host returns with no user action; the form still has to end hidden after the
    // show call, as EachKindShowsItsButtonsPictureAndFocus expects.
    std::function<void(TFormMessage&)> respond;  // the user's part
    Look seen{};
    bool shown = false;
    // The host that was in place before SetUp, put back in TearDown so this fixture's lambda,
    // which captures this, never outlives it.
    ModalHost previous;

    void SetUp() override {
        testwiz::FillTexts(mod);
        form = std::make_unique<TFormMessage>(nullptr);
        // The host checks it got this fixture's form, records whether it is both visible and
        // modal, and snapshots it before running respond, so seen is always the state before any
        // click.
        previous = SetModalHost([this](Form& f) {
            EXPECT_EQ(&f, form.get());
            shown = f.Visible() && f.IsModal();
            seen = Snapshot();
            if (respond) respond(*form);
        });
    }
    void TearDown() override { SetModalHost(std::move(previous)); }

    Look Snapshot() const {
        // A hidden button reads as an empty caption, matching the convention of Look.
        auto caption = [](Button* b) { return b->Visible() ? b->GetText() : std::string(); };
        const TFormMessage& m = *form;
        return Look{caption(m.ButtonOk),
                    caption(m.ButtonYes),
                    caption(m.ButtonNo),
                    m.ImageIllustration->Visible() ? m.ImageIllustration->GetPicture().Name() : "",
                    m.SecondText->Visible() ? m.SecondText->GetText() : "",
                    m.Focused() ? m.Focused()->Name : "",
                    m.Answer};
    }
};

// Construction alone must set the answer to false, take the three captions from the text table and
// leave a borderless 390 by 222 window hidden, with the detail text hidden.
TEST_F(MessageFixture, ConstructorSetsCaptionsAndAnswer) {
    EXPECT_FALSE(form->Answer);
    EXPECT_EQ(form->ButtonOk->GetText(), "OK");
    EXPECT_EQ(form->ButtonYes->GetText(), "Yes");
    EXPECT_EQ(form->ButtonNo->GetText(), "No");
    EXPECT_TRUE(form->Borderless());
    EXPECT_EQ(form->Width(), 390);
    EXPECT_EQ(form->Height(), 222);
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(form->SecondText->Visible());
}

TEST_F(MessageFixture, EachKindShowsItsButtonsPictureAndFocus) {
    struct Case {
        const char* name;
        std::function<void(TFormMessage&)> call;
        Look look;
    };
    // The details kind shows texts 155 and 22 (OK, Cancel) on ButtonYes and ButtonNo with the
    // warning picture and a visible detail; the boolean picks which of the two buttons gets the
    // focus; a notice shows only OK.
    const Case cases[] = {
        {"question, default no",
         [](TFormMessage& m) { m.AskQuestion("Exit?", false); },
         {"", "Yes", "No", "MSGQUESTION", "", "ButtonNo", false}},
        {"question, default yes",
         [](TFormMessage& m) { m.AskQuestion("Exit?", true); },
         {"", "Yes", "No", "MSGQUESTION", "", "ButtonYes", false}},
        {"details, default no",
         [](TFormMessage& m) { m.AskWithDetails("Overwrite?", "Sure?", false); },
         {"", "OK", "Cancel", "MSGWARNING", "Sure?", "ButtonNo", false}},
        {"details, default yes",
         [](TFormMessage& m) { m.AskWithDetails("Overwrite?", "Sure?", true); },
         {"", "OK", "Cancel", "MSGWARNING", "Sure?", "ButtonYes", false}},
        {"notice",
         [](TFormMessage& m) { m.ShowNotice("Broken."); },
         {"OK", "", "", "MSGWARNING", "", "ButtonOk", false}},
    };
    for (const Case& c : cases) {
        // Reset per case, so a case whose call never reaches the host fails here instead of
        // inheriting the true of the case before.
        shown = false;
        c.call(*form);
        EXPECT_TRUE(shown) << c.name;
        EXPECT_EQ(seen, c.look) << c.name;
        // Once the host returns, the form must be hidden again, or the next case would start from
        // a shown window.
        EXPECT_FALSE(form->Visible()) << c.name;
    }
}

// The same form is reused, so a question after a details window must restore the Yes and No
// captions, the question picture and the hidden detail.
TEST_F(MessageFixture, QuestionAfterDetailsRestoresYesNoAndHidesTheDetail) {
    form->AskWithDetails("Overwrite?", "Sure?", false);
    form->AskQuestion("Exit?", false);
    EXPECT_EQ(seen, (Look{"", "Yes", "No", "MSGQUESTION", "", "ButtonNo", false}));
    EXPECT_EQ(form->TextMessage->GetText(), "Exit?");
}

// In the details kind the OK caption sits on ButtonYes, so clicking that button answers true.
TEST_F(MessageFixture, OkOfDetailsIsButtonYes) {
    respond = [](TFormMessage& m) { m.ButtonYes->UserClick(); };
    form->AskWithDetails("Overwrite?", "Sure?", false);
    EXPECT_TRUE(form->Answer);
}

// Three exits that must all give false: No, the close key, and a click on the hidden OK button,
// which the form ignores.
TEST_F(MessageFixture, EveryOtherWayOutAnswersNo) {
    const std::function<void(TFormMessage&)> ways[] = {
        [](TFormMessage& m) { m.ButtonNo->UserClick(); }, [](TFormMessage& m) { m.UserClose(); },  // the close key
        [](TFormMessage& m) { m.ButtonOk->UserClick(); },  // hidden here: ignored, then closed by key
    };
    for (const auto& way : ways) {
        // Preset to true so a false afterwards proves the show changed it; seen.answer shows it
        // was already false when the host ran.
        form->Answer = true;
        respond = [&](TFormMessage& m) {
            way(m);
            // Only the hidden-OK way gets here: its click was ignored, the window is still visible
            // and must be closed to end the show.
            if (m.Visible()) m.UserClose();
        };
        form->AskQuestion("Exit?", true);
        EXPECT_FALSE(form->Answer);
        EXPECT_FALSE(seen.answer);  // reset before the show
    }
}

// A question answered Yes leaves Answer true; the notice that follows must neither reset it before
// showing nor change it on OK.
TEST_F(MessageFixture, NoticeLeavesAnswerAsItWas) {
    respond = [](TFormMessage& m) { m.ButtonYes->UserClick(); };
    form->AskQuestion("Exit?", false);
    ASSERT_TRUE(form->Answer);
    respond = [](TFormMessage& m) {
        m.ButtonYes->UserClick();  // hidden in a notice
        m.ButtonOk->UserClick();
    };
    form->ShowNotice("Something failed.");
    EXPECT_TRUE(seen.answer);
    EXPECT_TRUE(form->Answer);
    EXPECT_FALSE(form->Visible());
}

// The specimens and Image1 must hold pictures right after construction; the illustration takes a
// copy of the specimen, so replacing the specimen later leaves MSGQUESTION shown.
TEST_F(MessageFixture, PicturesComeFromTheResources) {
    EXPECT_FALSE(form->ImageSpecimenQuestion->GetPicture().Empty());
    EXPECT_FALSE(form->ImageSpecimenWarning->GetPicture().Empty());
    EXPECT_FALSE(form->Image1->GetPicture().Empty());
    // A copy: replacing the source later leaves the shown picture alone.
    form->AskQuestion("Exit?", false);
    form->ImageSpecimenQuestion->SetPicture(Picture("OTHER", "x"));
    EXPECT_EQ(form->ImageIllustration->GetPicture().Name(), "MSGQUESTION");
}

// The four-database text makes the form taller than 222 but no wider than 390, with the message
// above the detail, the detail inside RectangleMain and the bottom background 50 above the lower
// edge.
TEST_F(MessageFixture, GrowsForLongTextsAndShrinksBack) {
    form->AskWithDetails(testwiz::OverwriteQuestion(), testwiz::kOverwriteFooter, false);
    const float tall = form->Height();
    EXPECT_GT(tall, 222.0f);
    EXPECT_EQ(form->Width(), 390.0f);
    const Bounds text = form->TextMessage->GetBounds();
    const Bounds detail = form->SecondText->GetBounds();
    EXPECT_LE(text.Y + text.Height, detail.Y);
    EXPECT_LE(detail.Y + detail.Height, form->RectangleMain->Height());
    EXPECT_EQ(form->BackgroundBottom->GetBounds().Y, tall - 50);

    // A short question afterwards shrinks the form back to 222, which puts the bottom background
    // at 222 - 50 = 172.
    form->AskQuestion("Exit?", false);
    EXPECT_EQ(form->Height(), 222.0f);
    EXPECT_EQ(form->BackgroundBottom->GetBounds().Y, 172.0f);
}

TEST_F(MessageFixture, NeverTallerThanTheScreen) {
    // Caps the available height at 300; reset straight after the call, so the cap covers only this
    // show and leaks into no other test.
    SetAvailableScreenHeight([] { return 300.0f; });
    form->AskWithDetails(testwiz::OverwriteQuestion() + testwiz::OverwriteQuestion(), "Sure?", false);
    SetAvailableScreenHeight(nullptr);
    // Twice the long text cannot fit in 300, so the form stops at exactly that height and the
    // message text scrolls instead.
    EXPECT_EQ(form->Height(), 300.0f);
    EXPECT_TRUE(form->TextMessage->Scrollable());
}

TEST_F(MessageFixture, WorksWithoutTexts) {
    // A table without these numbers gives empty captions, never a crash.
    mod.ClearTexts();
    // Captions are read from the table on each show: the Yes set at construction gives way to an
    // empty caption.
    form->AskQuestion("Exit?", false);
    EXPECT_EQ(form->ButtonYes->GetText(), "");
}

}  // namespace
