#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A real process that runs until the test is done with it. The scripts the tests start wait on
// their standard input, which stays open, so they run exactly as long as this object lives.
class RunningProcess {
public:
    RunningProcess(const QString& program, const QStringList& arguments) {
        process_.start(program, arguments);
        // Returns once the program has been executed, so /proc shows its command line.
        started_ = process_.waitForStarted();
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
    QProcess process_;
    bool started_ = false;
};
