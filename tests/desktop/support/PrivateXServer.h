#pragma once

#include <QByteArray>
#include <QProcess>

/// An Xvfb of the test's own on a display number nobody uses, stopped with the object.
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    /// ":N"; empty when the server did not come up.
    const QByteArray &display() const { return m_display; }

private:
    QProcess m_process;
    QByteArray m_display;
};
