#include "app/state/DocumentBody.h"

#include "Models/Document.h"

#include "app/state/DocumentStorage.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

#include <cerrno>

namespace {
/// True only when nothing is at the path (a dangling link is something): a file that exists but cannot be opened
/// would otherwise be replaced as if it were a new body.
bool isMissing(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}
} // namespace

BodyFile inspectDocumentBody(const Document &document)
{
    // A read right after a save must see the text typed last, not the one the file held before it.
    if (std::optional<QString> pending = DocumentStorage::shared().writer().pendingText(document.id()))
        return {BodyFile::State::text, std::move(*pending)};
    return inspectBodyFile(document.fileURL().toLocalFile());
}

std::optional<QString> readDocumentBody(const Document &document)
{
    BodyFile body = inspectDocumentBody(document);
    if (body.state != BodyFile::State::text)
        return std::nullopt;
    return std::move(body.text);
}

std::optional<QString> readBodyFile(const QString &path)
{
    BodyFile body = inspectBodyFile(path);
    if (body.state != BodyFile::State::text)
        return std::nullopt;
    return std::move(body.text);
}

BodyFile inspectBodyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {isMissing(path) ? BodyFile::State::missing : BodyFile::State::unreadable, {}};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {BodyFile::State::unreadable, {}};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {BodyFile::State::notUtf8, {}};
    return {BodyFile::State::text, std::move(text)};
}

std::optional<QString> moveUnreadableAside(const QString &path)
{
    const QFileInfo info(path);
    const QString stamp = Clock::current().now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString suffix = attempt == 0 ? QString() : QStringLiteral("-%1").arg(attempt);
        target = info.dir().filePath(QStringLiteral("%1.unreadable-%2%3.md").arg(info.completeBaseName(), stamp, suffix));
        if (!QFileInfo::exists(target))
            break;
    }
    if (!QFile::rename(path, target))
        return std::nullopt;
    return target;
}
