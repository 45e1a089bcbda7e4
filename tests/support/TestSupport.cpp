/*
 * Holds the main function of the tests and the helpers they share: redirected folders, captured
 * log lines and the path of the server program. Before the application object is made, main fills
 * in the environment variables that are missing.
 */
#include "support/TestSupport.h"

#include "platform/Log.h"

#include <QApplication>
#include <QDir>

#include <ostream>

void TempFoldersTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_oldDocuments = qgetenv("FOLIVO_DOCUMENTS_DIR");
    m_oldData = qgetenv("FOLIVO_DATA_DIR");
    m_oldCache = qgetenv("FOLIVO_CACHE_DIR");
    QDir(m_root.path()).mkpath(QStringLiteral("Documents"));
    QDir(m_root.path()).mkpath(QStringLiteral("Data"));
    qputenv("FOLIVO_DOCUMENTS_DIR", documentsDir().toUtf8());
    qputenv("FOLIVO_DATA_DIR", dataDir().toUtf8());
    // Only the path is set: unlike the other two folders, this one is not created here.
    qputenv("FOLIVO_CACHE_DIR", QDir(m_root.path()).filePath(QStringLiteral("Cache")).toUtf8());
}

void TempFoldersTest::TearDown()
{
    qputenv("FOLIVO_DOCUMENTS_DIR", m_oldDocuments);
    qputenv("FOLIVO_DATA_DIR", m_oldData);
    qputenv("FOLIVO_CACHE_DIR", m_oldCache);
}

QString TempFoldersTest::documentsDir() const
{
    return QDir(m_root.path()).filePath(QStringLiteral("Documents"));
}

QString TempFoldersTest::dataDir() const
{
    return QDir(m_root.path()).filePath(QStringLiteral("Data"));
}

struct LogCapture::Guard
{
    ScopedLogSink sink;
};

// The sink writes to m_lines, so it is made after that list and deleted before it.
LogCapture::LogCapture() : m_guard(new Guard{ScopedLogSink([this](const QString &line) { m_lines.append(line); })})
{
}

LogCapture::~LogCapture()
{
    delete m_guard;
}

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

QString backendExecutable()
{
    const QString relative = QStringLiteral("server/folivo-backend");
    QDir folder(QCoreApplication::applicationDirPath());
    // Climbs one folder at a time; without a match the result is a path below the root folder,
    // which need not exist.
    while (!folder.exists(relative) && !folder.isRoot())
        folder.cdUp();
    return folder.filePath(relative);
}

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so a default has to be set
    // before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Static, so that the folder outlasts app.
        static QTemporaryDir runtimeDir;
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
