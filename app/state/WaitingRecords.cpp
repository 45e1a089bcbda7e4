#include "app/state/WaitingRecords.h"

#include "Models/Document.h"
#include "app/state/DocumentBody.h"
#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace {
const QString recordSuffix = QStringLiteral(".record");
const QString bodySuffix = QStringLiteral(".md");
/// The stream format of the record files; fixed, so that a later Qt reads what this one wrote.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;

QString folderOf(const QUuid &owner)
{
    return QDir(QDir(Paths::dataDir()).filePath(QStringLiteral("Waiting"))).filePath(Uuid::text(owner));
}

QString pathOf(const QUuid &owner, const QUuid &id, const QString &suffix)
{
    return QDir(folderOf(owner)).filePath(Uuid::text(id) + suffix);
}

QByteArray bytesOf(const QVariantList &fields)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << fields;
    return bytes;
}

std::optional<QVariantList> fieldsIn(const QString &path)
{
    const std::optional<QByteArray> bytes = DurableFile::readWhole(path);
    if (!bytes)
        return std::nullopt;
    QDataStream stream(*bytes);
    stream.setVersion(streamVersion);
    QVariantList fields;
    stream >> fields;
    if (stream.status() != QDataStream::Ok || fields.size() != Document::schema().fields.size())
        return std::nullopt;
    return fields;
}
} // namespace

bool WaitingRecords::keep(const Document &document, const std::optional<QString> &body)
{
    const QUuid owner = document.userId();
    if (!Paths::makePrivateFolder(folderOf(owner)))
        return false;
    // The body first: a record kept without its body would stand for a text that is nowhere. A record kept again
    // without a readable body (its file left the Documents folder the last time) keeps the body kept then.
    if (body
        && !DurableFile::writeOrLog(pathOf(owner, document.id(), bodySuffix), body->toUtf8(),
                                    DurableFile::Access::ownerOnly))
        return false;
    return DurableFile::writeOrLog(pathOf(owner, document.id(), recordSuffix), bytesOf(document.persistedValues()),
                                   DurableFile::Access::ownerOnly);
}

bool WaitingRecords::has(const QUuid &owner, const QUuid &id)
{
    return QFileInfo::exists(pathOf(owner, id, recordSuffix));
}

QList<WaitingRecords::Kept> WaitingRecords::find(const QUuid &owner)
{
    QList<Kept> found;
    const QDir folder(folderOf(owner));
    for (const QString &name : folder.entryList({QStringLiteral("*") + recordSuffix}, QDir::Files, QDir::Name)) {
        const std::optional<QUuid> id = Uuid::parse(QFileInfo(name).completeBaseName());
        const std::optional<QVariantList> fields = id ? fieldsIn(folder.filePath(name)) : std::nullopt;
        if (!fields || fields->value(0).toUuid() != *id || fields->value(1).toUuid() != owner)
            continue;
        const QString bodyPath = pathOf(owner, *id, bodySuffix);
        const BodyFile body = inspectBodyFile(bodyPath);
        if (body.state != BodyFile::State::missing && body.state != BodyFile::State::text)
            continue; // left for a later sign-in rather than taken back without its text
        found.append(
            {*id, *fields, body.state == BodyFile::State::text ? std::optional<QString>(body.text) : std::nullopt});
    }
    return found;
}

void WaitingRecords::forget(const QUuid &owner, const QUuid &id)
{
    // The record first: a body left without its record is found as nothing, never as a document without a text.
    QFile::remove(pathOf(owner, id, recordSuffix));
    QFile::remove(pathOf(owner, id, bodySuffix));
}
