#pragma once
// One QApplication for a test binary, made before the first test and
// destroyed after the last. Without a display Qt aborts, so the offscreen
// platform is chosen when none is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QtGlobal>

#include <utility>

namespace testqt {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[8] = "dbitest";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

// Registers the environment once per binary (include from one source file).
inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The colours a dark desktop theme gives every program: light text on dark
// surfaces, the Fusion style drawing the controls.
inline QPalette DarkPalette() {
    QPalette p;
    const std::pair<QPalette::ColorRole, QColor> roles[] = {{QPalette::Window, QColor(49, 54, 59)},
                                                            {QPalette::WindowText, QColor(239, 240, 241)},
                                                            {QPalette::Base, QColor(35, 38, 41)},
                                                            {QPalette::AlternateBase, QColor(49, 54, 59)},
                                                            {QPalette::Text, QColor(252, 252, 252)},
                                                            {QPalette::Button, QColor(49, 54, 59)},
                                                            {QPalette::ButtonText, QColor(252, 252, 252)},
                                                            {QPalette::Highlight, QColor(61, 174, 233)},
                                                            {QPalette::HighlightedText, QColor(252, 252, 252)}};
    for (const auto& [role, colour] : roles) p.setColor(role, colour);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(110, 113, 117));
    return p;
}

// The application in Fusion with the dark palette while it lives; its own
// style and palette again after.
class DarkScheme {
public:
    DarkScheme() : style_(QApplication::style()->name()), palette_(QApplication::palette()) {
        QApplication::setStyle("Fusion");
        QApplication::setPalette(DarkPalette());
    }
    ~DarkScheme() {
        QApplication::setStyle(style_);
        QApplication::setPalette(palette_);
    }
    DarkScheme(const DarkScheme&) = delete;
    DarkScheme& operator=(const DarkScheme&) = delete;

private:
    QString style_;
    QPalette palette_;
};

}  // namespace testqt
