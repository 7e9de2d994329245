// The entry of every test program that runs Qt: a real application object
// (offscreen unless the program asks for a display), Qt's warnings fatal to
// the test they come in (qt_warnings.h), and SIGPIPE left at its default
// action, so that a send that could raise it ends the run.
#include "qt_test_main.h"
#include "qt_warnings.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

static std::optional<QtTestProgram>& registered()
{
    static std::optional<QtTestProgram> program;
    return program;
}

RegisterQtTestProgram::RegisterQtTestProgram(QtTestProgram program)
{
    registered() = std::move(program);
}

// A folder of the program's own in the environment variable 'name', removed
// at its end. Qt keeps per-user runtime files in XDG_RUNTIME_DIR and warns when
// none is set (as under ctest or a CI shell); settings go to XDG_CONFIG_HOME,
// which must be neither the user's nor one that test programs running at the
// same time share (one case's saved folder would become another's default).
class PrivateFolder {
public:
    enum class When { Always, Unset };
    PrivateFolder(const char* name, When when)
    {
        if (when == When::Unset && qEnvironmentVariableIsSet(name))
            return;
        std::string pattern = (std::filesystem::temp_directory_path() / "filehand-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        m_path = pattern;
        qputenv(name, m_path.c_str());
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::string m_path;
};

} // namespace testsupport

int main(int argc, char** argv)
{
    using namespace testsupport;
    const QtTestProgram program = registered().value_or(QtTestProgram{});
    ::testing::InitGoogleTest(&argc, argv);
    failOnUnexpectedQtWarnings();
    // Nothing here needs a real display unless the program says so, listing the tests included.
    if (!program.onRealDisplay && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const PrivateFolder runtime("XDG_RUNTIME_DIR", PrivateFolder::When::Unset);
    const PrivateFolder settings("XDG_CONFIG_HOME", PrivateFolder::When::Always);
    int result = 0;
    {
        QApplication application(argc, argv);
        if (program.start)
            program.start();
        result = RUN_ALL_TESTS();
    }
    return unexpectedQtWarningOutsideTests() ? 1 : result;
}
