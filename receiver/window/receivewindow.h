// The receiving window: the fields of one receive, checked before anything
// connects, and the transfer's states as the engine reports them from its
// worker thread. The event loop never waits on the transfer.
#pragma once

#include "receivethread.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class ReceiveWindow : public QWidget {
    Q_OBJECT

public:
    explicit ReceiveWindow(QWidget* parent = nullptr);
    // Its receives hash with 'hasher' (the engine's libcrypto unless told),
    // which must outlive the window.
    explicit ReceiveWindow(receiver::Hasher& hasher, QWidget* parent = nullptr);
    ~ReceiveWindow() override;

    // Enter: checks the fields, then receives.
    void receive();
    // Escape: stops a transfer that runs; nothing otherwise.
    void cancel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class State { Ready, Waiting, Receiving };

    void enter();
    void browse();
    void start(const ReceiveThread::Request& request);
    void showWaiting();
    void showStarted(quint64 length);
    void showProgress();
    void showEnded(const receiver::Outcome& outcome);
    void showWhole(const receiver::Whole& whole);
    void showFailed(const QString& why);
    void setState(State state);
    void showProblems(const QString& sender, const QString& port, const QString& path, const QString& expected = {});
    void remember(const ReceiveThread::Request& request);
    void tell(const QString& summary, const QString& body);

    QComboBox* m_sender;
    QLineEdit* m_port;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QCheckBox* m_replace;
    QCheckBox* m_wait;
    QLineEdit* m_expected;
    QLabel* m_senderProblem;
    QLabel* m_portProblem;
    QLabel* m_pathProblem;
    QLabel* m_expectedProblem;

    QLabel* m_status;
    QProgressBar* m_bar;
    QLabel* m_rate;
    QWidget* m_finished;
    QLineEdit* m_digest;
    QPushButton* m_copy;
    QPushButton* m_showInFolder;
    QPushButton* m_receive;
    QPushButton* m_cancel;

    receiver::Hasher& m_hasher;
    State m_state = State::Ready;
    bool m_cancelling = false; // Cancel was pressed; the thread's end is awaited
    bool m_unanswered = false; // the host has not answered the connection for a while
    ReceiveThread::Request m_request;
    std::unique_ptr<ReceiveThread> m_thread;
    QTimer m_progressTimer;    // the bar is redrawn at most ten times a second
    QElapsedTimer m_clock;     // since the header arrived
    QElapsedTimer m_waitClock; // since the receive began
    quint64 m_length = 0;
    QString m_savedPath; // the last file received whole, for Show in folder
    QString m_folder;    // where a bare name typed in Save as goes
};
