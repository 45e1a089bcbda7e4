#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

/// Gives a test throwaway Documents and data folders (FOLIVO_DOCUMENTS_DIR, FOLIVO_DATA_DIR) and
/// restores the environment afterwards.
class TempFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString documentsDir() const;
    QString dataDir() const;

private:
    QTemporaryDir m_root;
    QByteArray m_oldDocuments;
    QByteArray m_oldData;
    QByteArray m_oldCache;
};

/// Collects the log lines written while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
    struct Guard;
    Guard *m_guard;
};

void PrintTo(const QString &text, std::ostream *out);

/// The standalone server built with the tests: server/folivo-backend in the first folder above the running
/// test executable that holds one.
QString backendExecutable();
