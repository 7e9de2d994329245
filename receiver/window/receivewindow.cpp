#include "receivewindow.h"

#include "desktop.h"
#include "filestream/filestream.h"
#include "qtshared/file_drop.h"
#include "receiver/engine.h"
#include "requestcheck.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <utility>
#include <variant>

namespace {

constexpr int RememberedSenders = 10;
constexpr int ProgressPeriodMs = 100; // ten redraws a second at most
// The bar counts thousandths rather than bytes, because QProgressBar holds an int and a file's
// length is 64 bits.
constexpr int BarSteps = 1000;

// Names in the user's stored settings: changing one loses what was saved under it.
const char* const SendersKey = "senders";
const char* const PortKey = "port";
const char* const FolderKey = "folder";
const char* const WaitKey = "wait";

// A hidden message label for one field. Plain text, since messages can quote what the user typed,
// which must not be read as markup.
QLabel* problemLabel(const char* name)
{
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    label->hide();
    return label;
}

// The message below a field, and the field's description: a screen reader
// says it with the field's name when the focus comes to the field to correct.
void showProblem(QLabel* label, QWidget* field, const QString& problem)
{
    label->setText(problem);
    label->setVisible(!problem.isEmpty());
    field->setAccessibleDescription(problem);
}

// Under 1 KiB the count itself, in its plural: "1 byte", "3 bytes".
QString bytesText(quint64 bytes)
{
    // The cast to int, which tr() wants for its plural, loses nothing below 1024.
    if (bytes < 1024)
        return ReceiveWindow::tr("%n byte(s)", nullptr, int(bytes));
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeIecFormat);
}

// For rates: rounds to the nearest byte, so 999.6 is shown as 1000 bytes.
QString bytesText(double bytes)
{
    return bytesText(quint64(bytes + 0.5));
}

// "50.0 MiB (52,428,800 bytes)": the size to read, and the count to compare;
// a count under 1 KiB is said once.
QString bytesWithCount(quint64 bytes)
{
    if (bytes < 1024)
        return bytesText(bytes);
    // Turns digit grouping on even where the default locale leaves it out, as a long count is hard
    // to compare without it.
    QLocale grouped;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return ReceiveWindow::tr("%1 (%2 bytes)").arg(bytesText(bytes), grouped.toString(bytes));
}

// The minutes of a long wait grouped as the locale groups digits.
QString secondsText(qint64 seconds)
{
    const QLocale locale;
    // 59 gives "59 s" and 125 gives "2 min 5 s"; a part second is already cut off by the callers'
    // whole-number division or rounding.
    if (seconds < 60)
        return ReceiveWindow::tr("%1 s").arg(locale.toString(seconds));
    return ReceiveWindow::tr("%1 min %2 s").arg(locale.toString(seconds / 60), locale.toString(seconds % 60));
}

// A limit as it was set, a fraction included ("0.5 s"): rounded to whole
// seconds, a limit under one would read "0 s".
QString limitText(qint64 ms)
{
    if (ms % 1000 == 0)
        return secondsText(ms / 1000);
    const QLocale locale;
    const QString seconds = locale.toString(double(ms % 60000) / 1000.0, 'g', QLocale::FloatingPointShortest);
    if (ms < 60000)
        return ReceiveWindow::tr("%1 s").arg(seconds);
    return ReceiveWindow::tr("%1 min %2 s").arg(locale.toString(ms / 60000), seconds);
}

// Before this long without data, a pause is just a pause.
constexpr qint64 QuietShownAfterMs = 5000;
// A sender silent this long has failed (the settings may say otherwise).
constexpr qint64 DefaultSilenceMs = 60000;
// Stored in seconds, fractions allowed, while the code counts in milliseconds; receive() converts.
const char* const SilenceKey = "silenceSeconds";

QString strerrorText(int error)
{
    // strerror() gives its text in the locale's encoding, not necessarily UTF-8.
    return QString::fromLocal8Bit(std::strerror(error));
}

// A failed call as the window shows it: the call, and the system's words for why.
QString callText(const os::Error& error)
{
    return ReceiveWindow::tr("%1: %2", "the call that failed: the system's words for why")
        .arg(QString::fromLatin1(error.call), strerrorText(error.code));
}

QString pathText(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// What failed of the file, step by step, with the call that failed.
QString writeProblem(const receiver::CannotWrite& failed)
{
    const QString path = pathText(failed.path);
    const QString call = callText(failed.error);
    using Step = receiver::WriteStep;
    switch (failed.step) {
    case Step::Write:
        if (failed.path.empty())
            return ReceiveWindow::tr("Standard output could not be written (%1).").arg(call);
        return ReceiveWindow::tr("%1 could not be written (%2).").arg(path, call);
    case Step::SetMode: return ReceiveWindow::tr("The permissions of %1 could not be set (%2).").arg(path, call);
    case Step::Sync: return ReceiveWindow::tr("%1 could not be made durable on the disk (%2).").arg(path, call);
    case Step::Name: return ReceiveWindow::tr("The received file could not be named %1 (%2).").arg(path, call);
    case Step::Taken: return ReceiveWindow::tr("%1 appeared while receiving; it was left alone.").arg(path);
    }
    return {};
}

// Why a receive failed, in the window's words, from what the engine found;
// empty for the ends the window shows otherwise. 'waitedMs' since the receive began.
QString failureText(const receiver::Outcome& outcome, const ReceiveThread::Request& request, qint64 waitedMs)
{
    const auto got = [](const receiver::StreamPosition& at) { return bytesText(quint64(at.received)); };
    const auto of = [](const receiver::StreamPosition& at) { return bytesText(quint64(at.announced.value_or(0))); };
    return std::visit(
        receiver::Wording{
            [&](const receiver::Short& end) {
                return end.at.announced
                           ? ReceiveWindow::tr("The sender stopped after %1 of %2.").arg(got(end.at), of(end.at))
                           : ReceiveWindow::tr("The sender closed the connection before the file began.");
            },
            [&](const receiver::Silent& end) {
                const QString limit = limitText(qint64(end.limit.count()));
                return end.at.announced
                           ? ReceiveWindow::tr("The sender sent nothing for %1, after %2 of %3.")
                                 .arg(limit, got(end.at), of(end.at))
                           : ReceiveWindow::tr("The sender sent nothing for %1 after connecting.").arg(limit);
            },
            [&](const receiver::Reset& end) {
                return end.at.announced
                           ? ReceiveWindow::tr("The connection was reset after %1 of %2.").arg(got(end.at), of(end.at))
                           : ReceiveWindow::tr("The connection was reset before the file began.");
            },
            [&](const receiver::Broken& end) {
                return ReceiveWindow::tr("The connection broke (%1) after %2.")
                    .arg(strerrorText(end.error.code), got(end.at));
            },
            [](const receiver::Long& end) {
                return ReceiveWindow::tr("The sender sent more than the %1 it announced.")
                    .arg(bytesText(quint64(end.announced)));
            },
            [](const receiver::DigestMismatch& end) {
                return ReceiveWindow::tr(
                           "What arrived is not the file expected: its SHA-256 differs.\nExpected: %1\nArrived:  %2")
                    .arg(QString::fromStdString(end.expected), QString::fromStdString(end.sha256));
            },
            [&](const receiver::NoConnection& end) {
                switch (end.lastAttempt.code) {
                case ENETUNREACH:
                    return ReceiveWindow::tr("The network of %1 can't be reached from this computer.")
                        .arg(request.sender);
                case EHOSTUNREACH: return ReceiveWindow::tr("%1 can't be reached on the network.").arg(request.sender);
                case ETIMEDOUT:
                    return ReceiveWindow::tr("%1 did not answer in %2. Is it on, and on this network?")
                        .arg(request.sender, secondsText(waitedMs / 1000));
                case ECONNREFUSED:
                    return ReceiveWindow::tr("Nothing listens on port %1 of %2.").arg(request.port).arg(request.sender);
                default:
                    return ReceiveWindow::tr("No connection to %1 (%2).")
                        .arg(request.sender, strerrorText(end.lastAttempt.code));
                }
            },
            [](const receiver::NoSpace& end) {
                return ReceiveWindow::tr("There is no space in %1 for the %2 announced: %3 free.")
                    .arg(pathText(end.folder), bytesText(quint64(end.announced)), bytesText(quint64(end.available)));
            },
            [](const receiver::NoDigest&) {
                return ReceiveWindow::tr("The SHA-256 can't be computed on this computer (libcrypto failed).");
            },
            [](const receiver::CannotWrite& end) { return writeProblem(end); },
            [](const receiver::HostRefused&) { return ReceiveWindow::tr("The receive failed."); },
            [](const auto&) { return QString(); },
        },
        outcome);
}

QString defaultFolder()
{
    // The folder of the last receive, unless it has been removed since or was never saved; then
    // the Downloads folder.
    QString folder = QSettings().value(QLatin1String(FolderKey)).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder;
}

// Save as starts in the desktop's download folder, which a new account need
// not have yet: it is made once a receive is to go there, as browsers do.
// True when it was made.
bool madeDownloadFolderFor(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty() || folder != QDir::cleanPath(downloads) || QFileInfo::exists(folder))
        return false;
    return QDir().mkpath(folder);
}

// A name no file in 'folder' has yet: "received", else "received (2)"...
QString freeFileIn(const QString& folder)
{
    const QString name = ReceiveWindow::tr("received");
    QDir dir(folder);
    QString candidate = name;
    for (int number = 2; number < 1000; ++number) {
        const QFileInfo info(dir.filePath(candidate));
        // exists() follows links, so a dangling link would look like a free name without the
        // second test.
        if (!info.exists() && !info.isSymLink())
            break;
        candidate = ReceiveWindow::tr("%1 (%2)").arg(name).arg(number);
    }
    // The loop stops after 998 tries, so the last candidate, "received (999)", is returned
    // untested. The name is a suggestion: receive() has the path checked again before use.
    return dir.filePath(candidate);
}

// The file name at the end of a path, as [start, length).
std::pair<int, int> namePart(const QString& path)
{
    // With no slash lastIndexOf() gives -1 and the name starts at 0. For
    // "/home/u/Downloads/received" the last slash is at 17, giving start 18 and length 8.
    const int start = int(path.lastIndexOf(QLatin1Char('/'))) + 1;
    return {start, int(path.size()) - start};
}

// Save as: the field selects all of itself when the focus comes by key; the
// name alone is what a user replaces, keeping the folder. A file dropped on it
// from the file manager is received into (as typed: it takes back Replace).
class PathEdit : public QLineEdit {
public:
    PathEdit() { qtshared::acceptDroppedFile(this); }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        const auto [start, length] = namePart(text());
        // A click leaves no full selection and is not disturbed. A path ending in a slash has no
        // name to select, so it stays selected whole.
        if (hasSelectedText() && selectedText() == text() && length > 0)
            setSelection(start, length);
    }
};

// Assistive technology (a screen reader) is told that the window is an
// application's frame, named by its title, as a main window would be; Qt would
// present the plain widget as a mere grouping. Once per program.
void presentAsFrame()
{
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            if (auto* window = qobject_cast<ReceiveWindow*>(object); window && window->isWindow())
                return new QAccessibleWidget(window, QAccessible::Window);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

} // namespace

ReceiveWindow::ReceiveWindow(QWidget* parent) : ReceiveWindow(receiver::libcrypto(), parent) {}

ReceiveWindow::ReceiveWindow(receiver::Hasher& hasher, QWidget* parent)
    : QWidget(parent), m_sender(new QComboBox), m_port(new QLineEdit), m_path(new PathEdit),
      m_browse(new QPushButton(tr("&Browse…"))), m_replace(new QCheckBox(tr("&Replace a file of that name"))),
      m_wait(new QCheckBox(tr("&Keep trying until the sender listens"))), m_expected(new QLineEdit),
      m_senderProblem(problemLabel("senderProblem")), m_portProblem(problemLabel("portProblem")),
      m_pathProblem(problemLabel("pathProblem")), m_expectedProblem(problemLabel("expectedProblem")),
      m_status(new QLabel), m_bar(new QProgressBar), m_rate(new QLabel), m_finished(new QWidget),
      m_digest(new QLineEdit), m_copy(new QPushButton(tr("C&opy"))),
      m_showInFolder(new QPushButton(tr("Show in &folder"))), m_receive(new QPushButton(tr("Recei&ve"))),
      m_cancel(new QPushButton(tr("Cancel"))), m_hasher(hasher)
{
    presentAsFrame();
    setWindowTitle(tr("Receive a file"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("filestream-receive-qt")));

    QSettings settings;
    m_sender->setObjectName(QStringLiteral("sender"));
    m_sender->setEditable(true);
    m_sender->setInsertPolicy(QComboBox::NoInsert);
    m_sender->addItems(settings.value(QLatin1String(SendersKey)).toStringList());
    m_sender->setCurrentText(QString());
    m_sender->lineEdit()->setPlaceholderText(tr("the sender's address or name, such as 192.168.1.20"));
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setText(QString::number(settings.value(QLatin1String(PortKey), int(filestream::ListeningPort)).toUInt()));
    m_path->setObjectName(QStringLiteral("path"));
    // A name that can be received into as it stands, so that a first Enter works.
    m_folder = defaultFolder();
    m_path->setText(freeFileIn(m_folder));
    m_replace->setObjectName(QStringLiteral("replace"));
    m_wait->setObjectName(QStringLiteral("wait"));
    m_wait->setChecked(settings.value(QLatin1String(WaitKey), true).toBool());
    m_expected->setObjectName(QStringLiteral("expectedSha256"));
    m_expected->setPlaceholderText(tr("optional: the SHA-256 the sender gives, or sha256sum's line"));

    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_bar->setObjectName(QStringLiteral("bar"));
    m_bar->setRange(0, BarSteps);
    m_rate->setObjectName(QStringLiteral("rate"));
    m_digest->setObjectName(QStringLiteral("sha256"));
    m_digest->setReadOnly(true);
    m_copy->setObjectName(QStringLiteral("copy"));
    m_showInFolder->setObjectName(QStringLiteral("showInFolder"));
    m_receive->setObjectName(QStringLiteral("receive"));
    m_cancel->setObjectName(QStringLiteral("cancel"));

    // The fields, each with its message below it; mnemonics through buddies.
    auto* form = new QFormLayout;
    auto* senderLabel = new QLabel(tr("&Sender:"));
    senderLabel->setBuddy(m_sender);
    // The focus lands on the text inside the combo box, which the label's
    // relation doesn't reach: it is named as the label reads to a screen reader.
    if (QAccessibleInterface* label = QAccessible::queryAccessibleInterface(senderLabel))
        m_sender->lineEdit()->setAccessibleName(label->text(QAccessible::Name));
    form->addRow(senderLabel, m_sender);
    form->addRow(QString(), m_senderProblem);
    auto* portLabel = new QLabel(tr("&Port:"));
    portLabel->setBuddy(m_port);
    form->addRow(portLabel, m_port);
    form->addRow(QString(), m_portProblem);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    auto* pathLabel = new QLabel(tr("Save &as:"));
    pathLabel->setBuddy(m_path);
    form->addRow(pathLabel, pathRow);
    form->addRow(QString(), m_pathProblem);
    form->addRow(QString(), m_replace);
    form->addRow(QString(), m_wait);
    auto* expectedLabel = new QLabel(tr("&Expected SHA-256:"));
    expectedLabel->setBuddy(m_expected);
    form->addRow(expectedLabel, m_expected);
    form->addRow(QString(), m_expectedProblem);

    // The digest whole, for the eye to compare with the sender's.
    m_digest->setMinimumWidth(m_digest->fontMetrics().horizontalAdvance(QString(64, QLatin1Char('0'))) +
                              2 * m_digest->fontMetrics().averageCharWidth());
    auto* digestRow = new QHBoxLayout;
    auto* digestLabel = new QLabel(tr("SHA-&256:"));
    digestLabel->setBuddy(m_digest);
    digestRow->addWidget(digestLabel);
    digestRow->addWidget(m_digest, 1);
    digestRow->addWidget(m_copy);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_showInFolder);
    folderRow->addStretch(1);
    auto* finished = new QVBoxLayout(m_finished);
    finished->setContentsMargins(0, 0, 0, 0);
    finished->addLayout(digestRow);
    finished->addLayout(folderRow);
    m_finished->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_receive);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addWidget(m_rate);
    layout->addWidget(m_finished);
    layout->addStretch(1);
    layout->addLayout(buttons);

    setTabOrder(m_sender, m_port);
    setTabOrder(m_port, m_path);
    setTabOrder(m_path, m_browse);
    setTabOrder(m_browse, m_replace);
    setTabOrder(m_replace, m_wait);
    setTabOrder(m_wait, m_expected);
    setTabOrder(m_expected, m_digest);
    setTabOrder(m_digest, m_copy);
    setTabOrder(m_copy, m_showInFolder);
    setTabOrder(m_showInFolder, m_receive);
    setTabOrder(m_receive, m_cancel);

    connect(m_browse, &QPushButton::clicked, this, &ReceiveWindow::browse);
    // A yes to replacing one file is no yes to replacing another: the user's
    // own edit of the path takes it back (Browse's setText is no edit).
    connect(m_path, &QLineEdit::textEdited, m_replace, [this] { m_replace->setChecked(false); });
    connect(m_receive, &QPushButton::clicked, this, &ReceiveWindow::receive);
    connect(m_cancel, &QPushButton::clicked, this, &ReceiveWindow::cancel);
    connect(m_copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_digest->text()); });
    connect(m_showInFolder, &QPushButton::clicked, this, [this] { desktop::showInFolder(m_savedPath, this); });
    // Shortcuts, not key handlers: the fields' own editors would take the keys first.
    for (int key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, &ReceiveWindow::enter);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &ReceiveWindow::cancel);
    m_progressTimer.setInterval(ProgressPeriodMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &ReceiveWindow::showProgress);

    // The parts that come and go keep their room, and the window's least size
    // is set once: the window keeps its shape from state to state.
    for (QWidget* part : std::initializer_list<QWidget*>{m_senderProblem, m_portProblem, m_pathProblem,
                                                         m_expectedProblem, m_bar, m_rate, m_finished}) {
        QSizePolicy policy = part->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        part->setSizePolicy(policy);
    }
    m_status->setMinimumHeight(3 * m_status->fontMetrics().lineSpacing());
    setMinimumSize(sizeHint().expandedTo(QSize(560, 0)));

    setState(State::Ready);
    m_status->setText(tr("Ready."));
    m_sender->setFocus();
}

// The thread, if one runs, is cancelled and awaited as it goes.
ReceiveWindow::~ReceiveWindow() = default;

void ReceiveWindow::receive()
{
    if (m_state != State::Ready)
        return;
    const TypedRequest typed{m_sender->currentText(), m_port->text(), m_path->text(),
                             m_replace->isChecked(),  m_folder,       m_expected->text()};
    CheckedRequest checked = checkRequest(typed);
    if (!checked.pathProblem.isEmpty() && madeDownloadFolderFor(checked.path))
        checked = checkRequest(typed);
    if (checked.portFromSender) {
        m_sender->setCurrentText(checked.sender);
        m_port->setText(QString::number(checked.port));
    }
    // A bare name was put in the folder: the field says where.
    if (!checked.path.isEmpty() && checked.path != m_path->text().trimmed())
        m_path->setText(checked.path);
    showProblems(checked.senderProblem, checked.portProblem, checked.pathProblem, checked.expectedProblem);
    m_finished->hide();
    if (!checked.usable()) {
        m_status->setText(tr("Nothing was received: correct the field marked below it."));
        return;
    }

    // A sender's name that doesn't resolve is found by the engine, on its
    // thread, before it connects, and shown beside the field like the rest.
    ReceiveThread::Request request{checked.sender, checked.port, checked.path, m_replace->isChecked(),
                                   m_wait->isChecked()};
    request.expectedSha256 = checked.expectedSha256;
    // A limit longer than any the engine takes is as good as none, and must
    // not overflow on its way into milliseconds.
    const double silenceSeconds =
        std::min(QSettings().value(QLatin1String(SilenceKey), DefaultSilenceMs / 1000.0).toDouble(),
                 receiver::LongestLimitSeconds);
    // Never 0, which would be no limit at all.
    request.silenceMs = silenceSeconds > 0 ? std::max<qint64>(1, qRound64(silenceSeconds * 1000)) : DefaultSilenceMs;
    start(request);
}

void ReceiveWindow::enter()
{
    // A button with the focus is what Enter is meant for; the shortcut would
    // otherwise take the key from it.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
        // click() acts just as the mouse would, so Enter on Cancel cancels and on Browse opens the
        // dialog. A disabled button is passed over and Enter means receive.
        button->click();
        return;
    }
    receive();
}

void ReceiveWindow::cancel()
{
    if (m_thread) {
        // What is cancelled has no rate or time left, however long the end
        // takes (a sync under way finishes first); nor is the wait shown again.
        m_cancelling = true;
        m_progressTimer.stop();
        m_rate->clear();
        m_status->setText(tr("Cancelling…"));
        m_cancel->setEnabled(false);
        m_thread->cancel();
    }
}

void ReceiveWindow::closeEvent(QCloseEvent* event)
{
    // The transfer is cancelled here; the thread's end is awaited when the
    // window goes, and a cancelled engine ends within a second.
    if (m_thread)
        m_thread->cancel();
    event->accept();
}

void ReceiveWindow::browse()
{
    // The dialog asks before an existing file is chosen; a yes there is the
    // user's Replace.
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Save the received file as"), m_path->text());
    if (chosen.isEmpty())
        return;
    // Must come before the tick is set below, so that path and permission always belong to the
    // same file.
    m_path->setText(chosen);
    // The dialog's yes is for this file alone: another name chosen there unticks it.
    m_replace->setChecked(QFileInfo::exists(chosen));
}

void ReceiveWindow::start(const ReceiveThread::Request& request)
{
    remember(request);
    m_request = request;
    m_cancelling = false;
    m_unanswered = false;
    m_length = 0;
    m_clock.invalidate();
    os::Result<std::unique_ptr<receiver::Cancellation>> cancellation = receiver::Cancellation::create();
    if (!cancellation) {
        m_status->setText(
            tr("Nothing was received: the receive could not start (%1).").arg(callText(cancellation.error())));
        return;
    }
    m_thread = std::make_unique<ReceiveThread>(request, std::move(*cancellation), m_hasher);
    connect(m_thread.get(), &ReceiveThread::waiting, this, &ReceiveWindow::showWaiting);
    connect(m_thread.get(), &ReceiveThread::unanswered, this, [this] {
        m_unanswered = true;
        showWaiting();
    });
    connect(m_thread.get(), &ReceiveThread::answered, this, [this] {
        m_unanswered = false;
        showWaiting();
    });
    connect(m_thread.get(), &ReceiveThread::started, this, &ReceiveWindow::showStarted);
    connect(m_thread.get(), &ReceiveThread::ended, this, &ReceiveWindow::showEnded);
    setState(State::Waiting);
    m_waitClock.start();
    showWaiting();
    m_progressTimer.start();
    m_thread->start();
}

void ReceiveWindow::showWaiting()
{
    if (m_cancelling)
        return;
    const qint64 seconds = m_waitClock.isValid() ? m_waitClock.elapsed() / 1000 : 0;
    // "Press the button on the other machine" is not "that machine isn't there".
    if (m_unanswered)
        m_status->setText(
            tr("%1 doesn't answer (%2). Is it on, and on this network?").arg(m_request.sender, secondsText(seconds)));
    else
        m_status->setText(seconds < 1 ? tr("Waiting for %1…").arg(m_request.sender)
                                      : tr("Waiting for %1… (%2)").arg(m_request.sender, secondsText(seconds)));
}

void ReceiveWindow::showStarted(quint64 length)
{
    // Reported before the engine saw the cancel: it is ending all the same.
    if (m_cancelling)
        return;
    setState(State::Receiving);
    m_length = length;
    m_clock.start();
    m_status->setText(tr("Receiving %1.").arg(QFileInfo(m_request.path).fileName()));
    showProgress();
    m_progressTimer.start();
}

// Runs on each timer tick and polls the thread's counters, so the redraw rate does not depend on
// how often data arrives. While waiting it only refreshes the waiting text.
void ReceiveWindow::showProgress()
{
    if (m_thread && m_state == State::Waiting)
        showWaiting();
    if (!m_thread || m_state != State::Receiving)
        return;
    const quint64 received = m_thread->received();
    // 25 MiB of 50 MiB gives 0.5 * 1000 = 500 steps. An empty file shows a full bar instead of
    // dividing by zero.
    m_bar->setValue(m_length == 0 ? BarSteps : int(double(received) / double(m_length) * BarSteps));
    m_bar->setFormat(tr("%1 of %2").arg(bytesText(received), bytesText(m_length)));
    // A sender that has gone quiet is shown as quiet, not as slow.
    if (const qint64 silent = m_thread->silentFor(); silent >= QuietShownAfterMs && received < m_length) {
        m_rate->setText(tr("No data for %1.").arg(secondsText(silent / 1000)));
        return;
    }
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    // The remaining time is divided by the rate below, which must not be zero.
    if (seconds <= 0 || received == 0) {
        m_rate->setText(QString());
        return;
    }
    // An average since the header, not the speed of the moment. With 50 of 200 MiB in after 10 s
    // it is 5 MiB/s, and the 150 MiB left take 30 s.
    const double rate = double(received) / seconds; // bytes a second
    const qint64 left = qint64(double(m_length - received) / rate + 0.5);
    m_rate->setText(tr("%1/s, %2 left").arg(bytesText(rate), secondsText(left)));
}

void ReceiveWindow::showEnded(const receiver::Outcome& outcome)
{
    m_progressTimer.stop();
    m_thread->wait();
    m_thread.reset();
    setState(State::Ready);
    // The file that was to be replaced is now this receive's, or still there
    // untouched: either way the next receive asks again.
    m_replace->setChecked(false);
    if (const auto* whole = std::get_if<receiver::Whole>(&outcome)) {
        showWhole(*whole);
        return;
    }
    m_bar->reset();
    m_rate->clear();
    if (std::holds_alternative<receiver::Cancelled>(outcome)) {
        m_status->setText(tr("Cancelled; nothing was kept. Ready."));
        return;
    }
    // What is wrong with a field is shown beside it.
    QString senderProblem;
    QString pathProblem;
    if (std::holds_alternative<receiver::Unresolved>(outcome))
        senderProblem = unresolvedSenderProblem(m_request.sender);
    else if (const auto* refused = std::get_if<receiver::OutputRefused>(&outcome))
        pathProblem = outputProblem(refused->check.kind, m_request.path);
    else if (const auto* notCreated = std::get_if<receiver::CannotCreate>(&outcome))
        pathProblem = tr("No file can be made in the folder %1 (%2).")
                          .arg(pathText(notCreated->folder), callText(notCreated->error));
    if (!senderProblem.isEmpty() || !pathProblem.isEmpty()) {
        showProblems(senderProblem, {}, pathProblem);
        m_status->setText(tr("Nothing was received: correct the field marked below it."));
        return;
    }
    showFailed(failureText(outcome, m_request, m_waitClock.isValid() ? m_waitClock.elapsed() : 0));
}

void ReceiveWindow::showWhole(const receiver::Whole& whole)
{
    m_savedPath = pathText(whole.savedAs);
    m_bar->setValue(BarSteps);
    m_bar->setFormat(tr("%1 of %2").arg(bytesText(quint64(whole.bytes)), bytesText(quint64(whole.bytes))));
    // A whole file is kept wherever it could be, and said where.
    if (!whole.elsewhere)
        m_status->setText(tr("Finished. Received %1 into %2").arg(bytesWithCount(quint64(whole.bytes)), m_savedPath));
    else if (whole.elsewhere->why == receiver::WriteStep::Taken)
        m_status->setText(tr("Finished. Received %1 into %2, since %3 appeared while receiving.")
                              .arg(bytesWithCount(quint64(whole.bytes)), m_savedPath, m_request.path));
    else
        m_status->setText(tr("Finished. Received %1 into %2, since it could not be named %3 (%4).")
                              .arg(bytesWithCount(quint64(whole.bytes)), m_savedPath, m_request.path,
                                   callText(whole.elsewhere->error)));
    if (m_clock.isValid() && m_clock.elapsed() > 0)
        m_rate->setText(
            tr("%1/s on average").arg(bytesText(double(whole.bytes) / (double(m_clock.elapsed()) / 1000.0))));
    m_digest->setText(QString::fromStdString(whole.sha256));
    m_finished->show();
    tell(tr("Received %1").arg(QFileInfo(m_request.path).fileName()),
         tr("%1 into %2").arg(bytesWithCount(quint64(whole.bytes)), m_savedPath));
}

void ReceiveWindow::showFailed(const QString& why)
{
    m_status->setText(why.contains(QLatin1Char('\n')) ? tr("Failed. %1\nNothing was kept.").arg(why)
                                                      : tr("Failed. %1 Nothing was kept.").arg(why));
    tell(tr("Receiving %1 failed").arg(QFileInfo(m_request.path).fileName()), why);
}

// Sets what each state allows: the fields and Receive work only in Ready, Cancel only outside it.
// Locking the fields keeps them in step with m_request while a receive runs.
void ReceiveWindow::setState(State state)
{
    m_state = state;
    const bool ready = state == State::Ready;
    for (QWidget* field :
         std::initializer_list<QWidget*>{m_sender, m_port, m_path, m_browse, m_replace, m_wait, m_expected})
        field->setEnabled(ready);
    m_receive->setEnabled(ready);
    m_cancel->setEnabled(!ready);
    m_bar->setVisible(state == State::Receiving || m_bar->value() > 0);
    if (state != State::Ready)
        m_finished->hide();
    // Both running states begin with a blank bar and rate, so callers fill these in after this
    // call. Ready leaves them, and showEnded() decides what stays.
    if (state == State::Receiving || state == State::Waiting) {
        m_bar->reset();
        m_rate->clear();
        m_bar->setVisible(state == State::Receiving);
    }
}

void ReceiveWindow::showProblems(const QString& sender, const QString& port, const QString& path,
                                 const QString& expected)
{
    showProblem(m_senderProblem, m_sender, sender);
    showProblem(m_portProblem, m_port, port);
    showProblem(m_pathProblem, m_path, path);
    showProblem(m_expectedProblem, m_expected, expected);
    // The first field to correct takes the focus.
    if (!sender.isEmpty())
        m_sender->setFocus();
    else if (!port.isEmpty())
        m_port->setFocus();
    else if (!path.isEmpty())
        m_path->setFocus();
    else if (!expected.isEmpty())
        m_expected->setFocus();
}

// Called as a receive starts, so a sender is remembered even if the transfer then fails.
void ReceiveWindow::remember(const ReceiveThread::Request& request)
{
    QSettings settings;
    QStringList senders = settings.value(QLatin1String(SendersKey)).toStringList();
    // Removing before prepending moves a known sender to the front without a duplicate: A, B, C
    // becomes C, A, B after a receive from C. Beyond ten, the oldest drop off.
    senders.removeAll(request.sender);
    senders.prepend(request.sender);
    while (senders.size() > RememberedSenders)
        senders.removeLast();
    settings.setValue(QLatin1String(SendersKey), senders);
    settings.setValue(QLatin1String(PortKey), request.port);
    // Also the folder that the next check gets for a bare file name.
    m_folder = QFileInfo(request.path).absolutePath();
    settings.setValue(QLatin1String(FolderKey), m_folder);
    settings.setValue(QLatin1String(WaitKey), request.wait);

    // clear() empties the edit text along with the list, so the text is saved first and put back
    // after.
    const QString typed = m_sender->currentText();
    m_sender->clear();
    m_sender->addItems(senders);
    m_sender->setCurrentText(typed);
}

void ReceiveWindow::tell(const QString& summary, const QString& body)
{
    // A user already looking at the window sees the status there and needs no notification.
    if (!isActiveWindow())
        desktop::notify(summary, body);
}
