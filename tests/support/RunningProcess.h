#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

// A real process that runs until the test is done with it. The scripts the tests start wait on
// their standard input, which stays open, so they run exactly as long as this object lives.
class RunningProcess {
public:
    RunningProcess(const QString& program, const QStringList& arguments) {
        process_.start(program, arguments);
        // Returns once the program is being executed; the kernel sets up its arguments a moment
        // later, and only then does /proc show its command line.
        started_ = process_.waitForStarted() && argumentsShown();
    }
    ~RunningProcess() { stop(); }
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    bool started() const { return started_; }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }

private:
    bool argumentsShown() const {
        const QString file = QStringLiteral("/proc/%1/cmdline").arg(process_.processId());
        const QDeadlineTimer deadline(10'000);
        while (!deadline.hasExpired()) {
            QFile commandLine(file);
            if (!commandLine.open(QIODevice::ReadOnly)) return false;
            if (!commandLine.read(1).isEmpty()) return true;
            QThread::yieldCurrentThread();
        }
        return false;
    }

    QProcess process_;
    bool started_ = false;
};
