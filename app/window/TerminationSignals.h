#pragma once

#include <QObject>

class QSocketNotifier;

/// Turns SIGTERM, SIGINT and SIGHUP (a logout, a kill, Ctrl+C in a terminal) into an ordinary quit of the
/// application, so that the work done at quitting (sending the uploads that wait) runs as it does for the
/// Quit command. One instance, made after the application object.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    void quitOnSignal();

    QSocketNotifier *m_notifier = nullptr;
};
