// Output a test holds to files kept in the tree ("golden" files), so that a
// change of wording, or of which message a case gets, shows as a diff. The
// files are written from what the code says today when the environment has
// FILEHAND_WRITE_GOLDEN=1: run the test so, read the diff of the files, and
// commit them with the change that meant it.
#pragma once

#include "child_process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// FILEHAND_WRITE_GOLDEN=1: the golden files are (re)written instead of compared.
bool writingGolden();

// Bytes shown so that the text is readable and tells every byte: each line
// behind "| ", a backslash as "\\", control bytes and bytes that are not
// UTF-8 as "\xNN" (characters stay as they are), and a last
// line without its line feed followed by "\ no line feed at the end".
std::string shownBytes(const std::string& bytes);

// How a program ended and what it wrote: "exit N" (or "ended by SIGNAME", or
// "still running at the time limit"), then its standard output and standard
// error, each as shownBytes.
std::string shownOutcome(const ChildOutcome& outcome);

// The text with each value replaced by its placeholder, as {value, placeholder}
// pairs in order. A value of digits only (a port) is replaced where it stands
// as a whole number, not inside a longer one.
using Placeholders = std::vector<std::pair<std::string, std::string>>;
std::string withPlaceholders(std::string text, const Placeholders& placeholders);

// Compares 'text' with the file, or writes it there when writingGolden(). A
// difference is shown line by line ("-" the file's, "+" today's).
::testing::AssertionResult matchesGolden(const std::filesystem::path& file, const std::string& text);

} // namespace testsupport
