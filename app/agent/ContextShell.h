#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

/// A read-only shell over the user's context filesystem, as the context explorer drives it: one command line in
/// (cd, ls, cat, pwd, grep, find), its output text out; failures come back as output too. The working directory
/// persists between commands and between users of the shell.
class ContextShell : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    /// Parses the command line against the working directory and runs it; never throws.
    virtual QCoro::Task<QString> run(QString commandLine) = 0;
};
