#pragma once
// The line rules by which Setup.ini is read section by section.
#include <string>
#include <string_view>
#include <vector>

// A line that holds a "[" with its first "]" after its first "[".
bool IsSetupIniHeaderLine(std::string_view line);

// The lines of a section: after the first line equal to "[name]" (without
// regard to case) up to the next header line or the end of the file. A
// missing section has no lines. Empty lines are kept.
std::vector<std::string> SetupIniSectionLines(const std::vector<std::string>& lines, std::string_view name);

// Splits at "%": f1 before the first "%"; of the rest, f2 up to its first
// "%" and f3 after it, both the whole rest when it holds none.
struct TSetupIniFields {
    std::string f1, f2, f3;
};
TSetupIniFields SplitSetupIniFields(std::string_view line);
