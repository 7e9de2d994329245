/*
 * Turns a program's outcome into printable text and holds it to a file kept on disk. Raw bytes are
 * escaped first, values that vary between runs can then be swapped for placeholders, and the
 * result is compared byte for byte. A mismatch is explained by a line diff; one environment
 * variable turns the comparison into writing the file.
 */
#include "golden.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

// A last line comes out the same with or without its line feed, so texts differing only there give
// a diff with no marked line.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Every line of both, the ones that differ marked: a longest common
// subsequence, which for files of a few hundred lines is quick enough.
std::string lineDiff(const std::string& expected, const std::string& actual)
{
    const std::vector<std::string> a = linesOf(expected), b = linesOf(actual);
    // common[i][j] is the longest common subsequence of a from i and b from j. The extra row and
    // column stand for empty tails and stay 0, which is why filling runs from the end.
    std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::string diff;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // On a tie the removal goes first: x, y against x, z gives "  x", "- y", "+ z". Testing j
        // against the end before the table keeps j + 1 in range.
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            diff += "  " + a[i++] + "\n";
            ++j;
        } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
            diff += "- " + a[i++] + "\n";
        } else {
            diff += "+ " + b[j++] + "\n";
        }
    }
    return diff;
}

// The length of the well-formed UTF-8 character of two bytes or more that
// starts at 'at', or 0.
std::size_t utf8SequenceAt(const std::string& bytes, std::size_t at)
{
    const unsigned char lead = bytes[at];
    // 0xc0 and 0xc1 could only start overlong forms, and leads above 0xf4 would pass U+10FFFF.
    const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    if (length == 0 || at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(bytes[at + i]) & 0xc0) != 0x80)
            return 0;
    // Overlong forms and surrogates are not characters.
    const unsigned char second = bytes[at + 1];
    // The second byte alone decides these: e0 80 af would be an overlong '/', ed a0 starts the
    // surrogates, and f4 90 lies beyond U+10FFFF.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
        return 0;
    return length;
}

} // namespace

bool writingGolden()
{
    const char* value = std::getenv("FILEHAND_WRITE_GOLDEN");
    return value && std::strcmp(value, "1") == 0;
}

std::string shownBytes(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    bool lineOpen = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = bytes[i];
        // The prefix waits for a line's first byte, so a final line feed opens no empty line and
        // empty input shows as nothing.
        if (!lineOpen) {
            shown += "| ";
            lineOpen = true;
        }
        const std::size_t sequence = utf8SequenceAt(bytes, i);
        if (c == '\n') {
            shown += '\n';
            // Doubling keeps a literal \xff in the text, shown as \\xff, apart from the byte 0xff,
            // shown as \xff.
            lineOpen = false;
        } else if (c == '\\') {
            shown += "\\\\";
        } else if (sequence > 1) {
            shown += bytes.substr(i, sequence);
            // The loop's own increment steps over the last byte of the character.
            i += sequence - 1;
        } else if (c < 0x20 || c >= 0x7f) {
            shown += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        } else {
            shown += char(c);
        }
    }
    // The marker has no "| " before it, so it can't be mistaken for output.
    if (lineOpen)
        shown += "\n\\ no line feed at the end\n";
    return shown;
}

std::string shownOutcome(const ChildOutcome& outcome)
{
    std::string shown;
    // The time limit is tested first, then the signal; the exit code counts only when neither
    // applies. A signal without a known abbreviation is shown by its number.
    if (!outcome.ended)
        shown = "still running at the time limit\n";
    else if (const char* name = outcome.signal ? ::sigabbrev_np(outcome.signal) : nullptr)
        shown = std::string("ended by SIG") + name + "\n";
    else if (outcome.signal)
        shown = "ended by signal " + std::to_string(outcome.signal) + "\n";
    else
        shown = "exit " + std::to_string(outcome.exitCode) + "\n";
    return shown + "stdout:\n" + shownBytes(outcome.out) + "stderr:\n" + shownBytes(outcome.err);
}

std::string withPlaceholders(std::string text, const Placeholders& placeholders)
{
    // Each pair works on the text the earlier ones left, so a value that contains another must
    // come before it.
    for (const auto& [value, placeholder] : placeholders) {
        // An empty value would match at every position and the search would never end.
        if (value.empty())
            continue;
        const bool number = std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); });
        auto isDigitAt = [&](std::size_t at) { return at < text.size() && std::isdigit((unsigned char)text[at]); };
        for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, at)) {
            // Port 80 isn't replaced in 8080: the first match has a digit after it, the second one
            // before it.
            if (number && ((at > 0 && isDigitAt(at - 1)) || isDigitAt(at + value.size()))) {
                at += value.size();
                continue;
            }
            text.replace(at, value.size(), placeholder);
            // Going on behind the placeholder keeps one that contains its own value from being
            // replaced again without end.
            at += placeholder.size();
        }
    }
    return text;
}

::testing::AssertionResult matchesGolden(const std::filesystem::path& file, const std::string& text)
{
    if (writingGolden()) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing first brings out write errors that buffering would still hide.
        if (!out.flush())
            return ::testing::AssertionFailure() << "cannot write " << file;
        return ::testing::AssertionSuccess();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure()
               << "no golden file " << file << " (FILEHAND_WRITE_GOLDEN=1 writes it); today's output:\n"
               << text;
    std::stringstream kept;
    kept << in.rdbuf();
    if (kept.str() == text)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs from " << file << " (- the file's, + today's):\n"
                                         << lineDiff(kept.str(), text);
}

} // namespace testsupport
