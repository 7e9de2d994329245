// The receiving window started in a language: the texts a user reads come in
// Traditional Chinese under zh_TW, Qt's own included, and as written under C.
#include "language.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace testsupport;

namespace {

struct Texts {
    const char* locale;
    const char* ready;
    const char* senderProblem;
    const char* finished; // how the finished state begins; the path follows
    const char* qtCancel; // Qt's own standard button
};

const Texts texts[] = {
    {"zh_TW.UTF-8", "準備就緒。", "請輸入傳送端的 IP 位址或主機名稱。", "完成。已接收 3 位元組，存為 ", "取消"},
    {"C", "Ready.", "Type the sender's address or name.", "Finished. Received 3 bytes into ", "Cancel"},
};

void PrintTo(const Texts& texts, std::ostream* out)
{
    *out << texts.locale;
}

class WindowLanguage : public ::testing::TestWithParam<Texts> {};

TEST_P(WindowLanguage, ShowsItsTextsInTheDesktopsLanguage)
{
    const Texts& expected = GetParam();
    const ChildOutcome outcome = runInLanguage(expected.locale, {{WINDOW_TEXTS}}, 60s);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::istringstream lines(outcome.out);
    std::string ready, senderProblem, finished, qtCancel;
    std::getline(lines, ready);
    std::getline(lines, senderProblem);
    std::getline(lines, finished);
    std::getline(lines, qtCancel);
    EXPECT_EQ(ready, expected.ready);
    EXPECT_EQ(senderProblem, expected.senderProblem);
    EXPECT_EQ(finished.substr(0, std::string(expected.finished).size()), expected.finished) << finished;
    EXPECT_EQ(qtCancel, expected.qtCancel);
}

INSTANTIATE_TEST_SUITE_P(Each, WindowLanguage, ::testing::ValuesIn(texts), [](const auto& info) {
    return std::string(info.param.locale == std::string("C") ? "C" : "zh_TW");
});

} // namespace
