/*
 * Decides whether a document's text is worth mining, and which part of it, from the hash, length
 * and time remembered of it. It changes no state itself: the result is either a text to mine or a
 * skip with its log line, and a flag says when a skipped text counts as seen.
 */
#include "app/context/ExtractionLadder.h"

#include "platform/Graphemes.h"

#include <QHash>

namespace ExtractionLadder {

namespace {

ExtractionPlan skip(QString logLine, bool recordsSighting = false)
{
    ExtractionPlan plan;
    plan.recordsSighting = recordsSighting;
    plan.logLine = QStringLiteral("ContextEngine: ") + logLine;
    return plan;
}

} // namespace

size_t contentHash(const QString &content)
{
    return qHash(content);
}

ExtractionPlan plan(const DocumentSighting &sighting, bool isExtracting, const QString &title, const QString &content,
                    bool force, const QDateTime &now)
{
    if (sighting.contentHash && *sighting.contentHash == contentHash(content))
        return skip(QStringLiteral("Content unchanged for '%1', skipping extraction").arg(title));

    const qsizetype recorded = sighting.contentLength;
    const qsizetype current = Graphemes::count(content);
    ExtractionPlan plan;
    plan.extract = true;
    // Length 0 means there is no baseline: a text of up to 1000 characters is mined whole, a
    // longer one is skipped but flagged as seen.
    if (recorded == 0) {
        if (current > initialExtractionLimit)
            return skip(QStringLiteral("Skipping initial extraction for existing document '%1' (%2 chars)")
                            .arg(title, QString::number(current)),
                        true);
        plan.text = content;
    } else if (recorded < current) {
        // Only lengths are compared, so growth means the tail past the old length: 500 recorded
        // and 800 now gives the last 300.
        plan.text = content.mid(Graphemes::advance(content, 0, recorded));
        plan.incremental = true;
    } else {
        // Zero or negative here. 900 recorded and 600 now differ by 300, enough to mine the last
        // 400 characters; equal lengths differ by 0 and are skipped.
        const qsizetype shrunk = current - recorded;
        const qsizetype difference = shrunk < 0 ? -shrunk : shrunk;
        if (difference < minNewContentLength)
            return skip(QStringLiteral("Changes too small (%1 chars), skipping extraction").arg(difference), true);
        plan.text = content.mid(Graphemes::retreat(content, content.size(), shrunkTailLength));
        plan.incremental = true;
    }

    // This skip does not flag the text as seen, so small additions can add up against the old
    // length: from 1000, 1150 is too short but 1250 yields 250.
    const qsizetype mined = Graphemes::count(plan.text);
    if (mined < minNewContentLength)
        return skip(QStringLiteral("New content too short (%1 chars), need 200+").arg(mined));
    if (!force && sighting.extractedAt && sighting.extractedAt->secsTo(now) < cooldownSeconds)
        return skip(QStringLiteral("Skipping extraction - cooldown active for %1").arg(title));
    if (isExtracting)
        return skip(QStringLiteral("Already extracting, skipping"));
    plan.logLine = QStringLiteral("ContextEngine: Extracting from %1 chars of new content in '%2'")
                       .arg(QString::number(mined), title);
    return plan;
}

} // namespace ExtractionLadder
