/*
 * Routes Qt's messages through handle(), which prints them and then decides whether a warning
 * fails the test. Live ExpectedQtWarning objects register themselves in one shared WarningGuard,
 * where the handler looks for a match. A warning outside a test sets a flag instead, which the
 * program's entry turns into its exit code.
 */
#include "qt_warnings.h"

#include <QGuiApplication>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace testsupport {

struct WarningGuard {
    // Guards the list and the m_seen counts of the objects in it; outsideTests is atomic and is
    // used without it.
    std::mutex lock;
    std::vector<ExpectedQtWarning*> expected;
    std::atomic<bool> outsideTests{false};

    static WarningGuard& instance()
    {
        static WarningGuard guard;
        return guard;
    }

    // The offscreen platform says at a window what it can't do: a limit of the
    // platform the tests run on, not a fault of the code under test.
    static bool platformNote(const QString& message)
    {
        return message.startsWith(QStringLiteral("This plugin does not support")) &&
               QGuiApplication::platformName() == QStringLiteral("offscreen");
    }

    // True when a live expectation takes the warning.
    bool takenByExpectation(const std::string& text)
    {
        std::lock_guard held(lock);
        // The oldest matching expectation takes the warning, so a newer one that also matches is
        // not counted.
        for (ExpectedQtWarning* expectation : expected)
            if (text.find(expectation->m_part) != std::string::npos) {
                ++expectation->m_seen;
                return true;
            }
        return false;
    }
};

static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const std::string text = message.toStdString();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    if (type == QtFatalMsg) {
        qt_message_output(type, context, message); // aborts, as Qt would
        return;
    }
    if (type != QtWarningMsg && type != QtCriticalMsg)
        return;
    WarningGuard& guard = WarningGuard::instance();
    // The platform's note is tested first and so doesn't count towards an expectation.
    if (guard.platformNote(message) || guard.takenByExpectation(text))
        return;
    // Without a running test there is none to charge the failure to.
    if (!::testing::UnitTest::GetInstance()->current_test_info()) {
        std::printf("[ Qt warning outside a test: the program fails ]\n");
        std::fflush(stdout);
        guard.outsideTests = true;
        return;
    }
    ADD_FAILURE() << "unexpected Qt warning: " << text
                  << (context.file ? std::string("\n  at ") + context.file + ":" + std::to_string(context.line) : "");
}

void failOnUnexpectedQtWarnings()
{
    qInstallMessageHandler(handle);
}

bool unexpectedQtWarningOutsideTests()
{
    return WarningGuard::instance().outsideTests;
}

ExpectedQtWarning::ExpectedQtWarning(std::string part, Times times) : m_part(std::move(part)), m_times(times)
{
    WarningGuard& guard = WarningGuard::instance();
    std::lock_guard held(guard.lock);
    // The list holds a plain pointer, so the object must stay at this address until its destructor
    // removes it.
    guard.expected.push_back(this);
}

ExpectedQtWarning::~ExpectedQtWarning()
{
    WarningGuard& guard = WarningGuard::instance();
    {
        std::lock_guard held(guard.lock);
        guard.expected.erase(std::find(guard.expected.begin(), guard.expected.end(), this));
    }
    // Once off the list, the object is out of the handler's reach, so m_seen can be read without
    // the lock.
    if (m_times == AtLeastOnce && m_seen == 0)
        ADD_FAILURE() << "the expected Qt warning \"" << m_part << "\" never came";
}

int ExpectedQtWarning::seen() const
{
    std::lock_guard held(WarningGuard::instance().lock);
    return m_seen;
}

} // namespace testsupport
