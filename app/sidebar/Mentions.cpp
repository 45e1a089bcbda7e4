/*
 * Finds the trailing @-word of a text with one shared pattern, cuts it off, and compares it with
 * documents and with the word "transcript". No state is kept beyond that pattern, so search and
 * withoutTrailingMention agree on where the @-word starts. An empty search, as right after typing
 * "@", lets every document and the transcript match.
 */
#include "app/sidebar/Mentions.h"

#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QRegularExpression>

namespace {
constexpr qsizetype pickerLimit = 10;

const QRegularExpression &trailingMention()
{
    static const QRegularExpression expression(QStringLiteral("@([\\w\\s]*)\\z"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}
} // namespace

namespace Mentions {
std::optional<QString> search(const QString &text)
{
    const QRegularExpressionMatch match = trailingMention().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString withoutTrailingMention(const QString &text)
{
    const QRegularExpressionMatch match = trailingMention().match(text);
    if (!match.hasMatch())
        return text;
    // The match runs to the end of the text, so "see @two" becomes "see ".
    return text.left(match.capturedStart(0)) + text.mid(match.capturedEnd(0));
}

QList<Document *> filteredDocuments(const QString &search, const QList<Document *> &documents)
{
    const QString needle = search.toLower();
    QList<Document *> found;
    for (Document *document : documents) {
        if (found.size() == pickerLimit)
            break;
        if (needle.isEmpty() || document->title().toLower().contains(needle)
            || document->folderPath().toLower().contains(needle))
            found.append(document);
    }
    return found;
}

bool showsTranscriptOption(const QString &search)
{
    return search.isEmpty() || QStringLiteral("transcript").contains(search.toLower());
}

QString transcriptPath(const QUuid &documentId)
{
    return QDir(Paths::documentsDir()).filePath(Uuid::text(documentId) + QStringLiteral(".transcript.json"));
}
} // namespace Mentions
