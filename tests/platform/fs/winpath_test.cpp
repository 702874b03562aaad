/*
 * Checks the Windows-style path helpers under plat against a table of inputs and expected outputs,
 * then checks IsPathDelimiter by index. Each table row names its helper, so a failing row prints
 * which helper and which input broke. The backslash, and for splitting off a drive the colon, act
 * as separators. A forward slash is ordinary text, and the UTF-8 bytes of non-ASCII names pass
 * through untouched.
 */
#include "platform/fs/winpath.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One table row: a label for failure output, the helper as a one-argument callable, its input and
// the expected result.
struct Case {
    const char* what;
    std::function<std::string(std::string_view)> fn;
    const char* in;
    const char* out;
};

// Wraps the two-argument ChangeFileExt so that each change row can bind its new extension in a
// lambda and fit the one-argument Case slot.
std::string Ext(std::string_view p, const char* e) { return plat::ChangeFileExt(p, e); }

TEST(WinPath, HelpersTable) {
    const Case cases[] = {
        {"path", plat::ExtractFilePath, R"(C:\a\b.txt)", R"(C:\a\)"},
        {"path", plat::ExtractFilePath, R"(D:\setup.exe)", R"(D:\)"},
        {"path", plat::ExtractFilePath, R"(C:x)", R"(C:)"},
        {"path", plat::ExtractFilePath, "x", ""},
        {"path", plat::ExtractFilePath, "", ""},
        {"path", plat::ExtractFilePath, R"(C:\a\)", R"(C:\a\)"},
        {"path", plat::ExtractFilePath, R"(\\srv\sh\f)", R"(\\srv\sh\)"},
        {"path", plat::ExtractFilePath, "C:\\Materiály\\Ж.txt", "C:\\Materiály\\"},
        {"dir", plat::ExtractFileDir, R"(C:\a\b.txt)", R"(C:\a)"},
        {"dir", plat::ExtractFileDir, R"(C:\b.txt)", R"(C:\)"},
        {"dir", plat::ExtractFileDir, R"(C:b.txt)", R"(C:)"},
        {"dir", plat::ExtractFileDir, R"(\b.txt)", R"(\)"},
        {"dir", plat::ExtractFileDir, "b.txt", ""},
        {"name", plat::ExtractFileName, R"(C:\a\b.txt)", "b.txt"},
        {"name", plat::ExtractFileName, R"(C:\a\)", ""},
        {"name", plat::ExtractFileName, R"(C:x)", "x"},
        {"name", plat::ExtractFileName, "x", "x"},
        {"name", plat::ExtractFileName, "a/b", "a/b"},  // "/" is no delimiter here
        {"ext", plat::ExtractFileExt, R"(C:\a\b.txt)", ".txt"},
        {"ext", plat::ExtractFileExt, R"(C:\a.b\c)", ""},
        {"ext", plat::ExtractFileExt, R"(C:\a\b.tar.gz)", ".gz"},
        {"ext", plat::ExtractFileExt, R"(C:\a\b.)", "."},
        {"ext", plat::ExtractFileExt, "C:.x", ".x"},
        {"drive", plat::ExtractFileDrive, R"(D:\V)", "D:"},
        {"drive", plat::ExtractFileDrive, R"(d:)", "d:"},
        {"drive", plat::ExtractFileDrive, R"(\\srv\sh\x)", R"(\\srv\sh)"},
        {"drive", plat::ExtractFileDrive, R"(\\srv\sh)", R"(\\srv\sh)"},
        {"drive", plat::ExtractFileDrive, R"(\\srv)", R"(\\srv)"},
        {"drive", plat::ExtractFileDrive, R"(\V)", ""},
        {"drive", plat::ExtractFileDrive, "V", ""},
        {"drive", plat::ExtractFileDrive, "", ""},
        {"include", plat::IncludeTrailingPathDelimiter, "", R"(\)"},
        {"include", plat::IncludeTrailingPathDelimiter, "C:", R"(C:\)"},
        {"include", plat::IncludeTrailingPathDelimiter, R"(C:\a)", R"(C:\a\)"},
        {"include", plat::IncludeTrailingPathDelimiter, R"(C:\a\)", R"(C:\a\)"},
        {"exclude", plat::ExcludeTrailingPathDelimiter, R"(C:\)", "C:"},
        {"exclude", plat::ExcludeTrailingPathDelimiter, R"(C:\a\\)", R"(C:\a\)"},
        {"exclude", plat::ExcludeTrailingPathDelimiter, R"(C:\a)", R"(C:\a)"},
        {"exclude", plat::ExcludeTrailingPathDelimiter, "", ""},
        {"change", [](std::string_view p) { return Ext(p, ".x"); }, R"(C:\a.b\c)", R"(C:\a.b\c.x)"},
        {"change", [](std::string_view p) { return Ext(p, ".x"); }, R"(C:\a\b.txt)", R"(C:\a\b.x)"},
        {"change", [](std::string_view p) { return Ext(p, ""); }, R"(C:\a\b.txt)", R"(C:\a\b)"},
        {"change", [](std::string_view p) { return Ext(p, ".ini"); }, "C:setup", "C:setup.ini"},
        {"change", [](std::string_view p) { return Ext(p, ".ini"); }, "C:.", "C:.ini"},
        {"change", [](std::string_view p) { return Ext(p, ".x"); }, "", ".x"},
    };
    // EXPECT_EQ rather than ASSERT_EQ lets every row run, so one run reports all the rows that
    // fail.
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.what << "(" << c.in << ")";
}

TEST(WinPath, IsPathDelimiter) {
    EXPECT_TRUE(plat::IsPathDelimiter(R"(C:\)", 2));
    EXPECT_FALSE(plat::IsPathDelimiter(R"(C:\)", 1));
    EXPECT_FALSE(plat::IsPathDelimiter(R"(C:\)", 3));  // past the end
    EXPECT_FALSE(plat::IsPathDelimiter("a/b", 1));
}

}  // namespace
