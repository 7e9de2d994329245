// What a drop offers a field, judged: one local file's decoded path, a refusal,
// or text that the field drops as it always did.
#include "qtshared/file_drop.h"

#include <QMimeData>
#include <QSysInfo>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

using Kind = qtshared::DroppedFile::Kind;

struct Case {
    const char* name;
    std::optional<QByteArray> uriList; // text/uri-list, as the source sent its bytes
    std::optional<QString> text;       // text/plain
    Kind kind;
    // Rows that expect no file leave this out, and the test then requires the judged path to be
    // empty too.
    QString path = {};
};

// Must stay above the table: objects in one source file are initialised in order, and the
// ThisMachinesName row reads this while the table is built.
const QString Host = QSysInfo::machineHostName();

const Case cases[] = {
    {"OneFileAsAFileManagerOffersIt", "file:///tmp/a%20b/%C3%A9t%C3%A9%20%E5%A0%B1%E5%91%8A.txt\r\n",
     QStringLiteral("file:///tmp/a%20b/%C3%A9t%C3%A9%20%E5%A0%B1%E5%91%8A.txt"), Kind::LocalFile,
     QStringLiteral("/tmp/a b/été 報告.txt")},
    {"AListWithACommentAndBareLineFeeds", "# dragged\nfile:///tmp/x\n", {}, Kind::LocalFile, "/tmp/x"},
    {"Localhost", "file://localhost/tmp/x\r\n", {}, Kind::LocalFile, "/tmp/x"},
    {"ThisMachinesName", "file://" + Host.toUtf8() + "/tmp/x\r\n", {}, Kind::LocalFile, "/tmp/x"},
    {"AnotherHost", "file://elsewhere.example/tmp/x\r\n", {}, Kind::Refused},
    {"TwoFiles", "file:///tmp/x\r\nfile:///tmp/y\r\n", QStringLiteral("file:///tmp/x\nfile:///tmp/y"), Kind::Refused},
    {"AWebAddress", "http://example.com/x.txt\r\n", QStringLiteral("http://example.com/x.txt"), Kind::Refused},
    {"AnEmptyList", "", QStringLiteral("x"), Kind::Refused},
    {"ARelativePath", "file:x.txt\r\n", {}, Kind::Refused},
    // Bytes that are no UTF-8 would come back from the field as another name.
    {"ANameNotInUtf8", "file:///tmp/caf%E9\r\n", {}, Kind::Refused},
    {"ANulInTheName", "file:///tmp/a%00b\r\n", {}, Kind::Refused},
    {"AFragment", "file:///tmp/a#b\r\n", {}, Kind::Refused},
    {"AFileUriAsPlainTextAlone", {}, QStringLiteral("file:///tmp/a%20b\n"), Kind::LocalFile, "/tmp/a b"},
    {"TwoFileUrisAsPlainText", {}, QStringLiteral("file:///tmp/x\nfile:///tmp/y"), Kind::Refused},
    {"PlainText", {}, QStringLiteral("some notes"), Kind::NotFiles},
    {"AWebAddressAsPlainText", {}, QStringLiteral("http://example.com/x.txt"), Kind::NotFiles},
    {"NeitherListNorText", {}, {}, Kind::NotFiles},
};

// GoogleTest finds this through the namespace of Case, so both must stay in the same one;
// otherwise a failure would dump the row's raw bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// Shares its name with the type under test, which the test body therefore has to qualify with
// qtshared.
class DroppedFile : public ::testing::TestWithParam<Case> {};

TEST_P(DroppedFile, IsJudgedByWhatItOffers)
{
    const Case& c = GetParam();
    QMimeData data;
    if (c.uriList)
        data.setData(QStringLiteral("text/uri-list"), *c.uriList);
    if (c.text)
        data.setText(*c.text);
    // Gives the drop some format, so this row tests unrelated data and not an empty object. The
    // length 4 counts the byte 0x89 and the three letters.
    if (!c.uriList && !c.text)
        data.setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    const qtshared::DroppedFile judged = qtshared::droppedFile(data);
    EXPECT_EQ(judged.kind, c.kind);
    // Checked for every kind, so a refusal that still carried a path would fail.
    EXPECT_EQ(judged.path.toStdString(), c.path.toStdString());
}

// Row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Each, DroppedFile, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
