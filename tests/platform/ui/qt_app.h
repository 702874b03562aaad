#pragma once
// One QApplication for a test binary, made before the first test and
// destroyed after the last. Without a display Qt aborts, so the offscreen
// platform is chosen when none is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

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

}  // namespace testqt
