/*
 * Turns sidebar data into the short texts and badges its rows and cards show. An edit is first
 * rated by its two lengths, and the rating then picks the badge. Lengths and cuts are counted in
 * graphemes, so that a combined emoji counts once and is not split. The functions share only the
 * limits below and keep no state.
 */
#include "app/sidebar/SidebarTexts.h"

#include "app/suggestions/CardStyle.h"
#include "platform/Graphemes.h"

#include <QStringList>

#include <cstdlib>

namespace {
constexpr qsizetype longText = 500;
constexpr double significantRatio = 0.5;
constexpr double moderateRatio = 0.2;
constexpr qsizetype moderateDifference = 100;
constexpr qsizetype previewLength = 200;
constexpr qsizetype checkpointPreviewLength = 50;

QString titleCase(const QString &words)
{
    QStringList parts = words.split(u' ');
    for (QString &word : parts) {
        // Consecutive spaces give empty parts, which stay in the list so that the join restores
        // them.
        if (word.isEmpty())
            continue;
        const qsizetype first = Graphemes::advance(word, 0, 1);
        // Only the first grapheme is raised and the rest is lowered: "web search" becomes "Web
        // Search", and "API" becomes "Api".
        word = word.left(first).toUpper() + word.mid(first).toLower();
    }
    return parts.join(u' ');
}
} // namespace

namespace SidebarTexts {
ChangeMagnitude changeMagnitude(qsizetype originalLength, qsizetype modifiedLength)
{
    const qsizetype difference = std::abs(modifiedLength - originalLength);
    // The floor of 1 avoids a division by zero for an empty original: 0 to 10 gives ratio 10,
    // which is significant.
    const double ratio = double(difference) / double(std::max<qsizetype>(originalLength, 1));
    // The limits are exclusive: 100 to 150 is a ratio of 0.5 and still moderate, 100 to 151 is
    // significant, and 100 to 120 is minor.
    if (originalLength > longText || modifiedLength > longText || ratio > significantRatio)
        return ChangeMagnitude::significant;
    if (ratio > moderateRatio || difference > moderateDifference)
        return ChangeMagnitude::moderate;
    return ChangeMagnitude::minor;
}

ChangeMagnitude changeMagnitude(const DocumentDiff &diff)
{
    return changeMagnitude(Graphemes::count(diff.originalText), Graphemes::count(diff.modifiedText));
}

MagnitudeBadge badge(ChangeMagnitude magnitude)
{
    switch (magnitude) {
    case ChangeMagnitude::minor:
        return {QStringLiteral("Minor tweak"), QStringLiteral("pencil.tip"), QStringLiteral("\u270E"),
                CardStyle::green};
    case ChangeMagnitude::moderate:
        return {QStringLiteral("Moderate change"), QStringLiteral("pencil.line"), QStringLiteral("\u270F"),
                CardStyle::orange};
    case ChangeMagnitude::significant:
        return {QStringLiteral("Significant rewrite"), QStringLiteral("doc.badge.ellipsis"),
                QStringLiteral("\u2026"), CardStyle::red};
    }
    return {};
}

QString toolTitle(const std::optional<QString> &toolName, const QString &result)
{
    const QString name = toolName.value_or(QStringLiteral("Unknown"));
    // Only the two edit tools below use this; a failed read keeps its usual title.
    const bool failed = result.startsWith(QStringLiteral("Error"));
    if (name == QStringLiteral("read_document"))
        return QStringLiteral("Read document");
    if (name == QStringLiteral("apply_edit"))
        return failed ? QStringLiteral("Edit failed") : QStringLiteral("Applied edit");
    if (name == QStringLiteral("replace_entire_document"))
        return failed ? QStringLiteral("Replacement failed") : QStringLiteral("Replaced document");
    return titleCase(QString(name).replace(u'_', u' '));
}

QString previewText(const QString &text)
{
    const qsizetype cut = Graphemes::advance(text, 0, previewLength);
    return cut < text.size() ? text.left(cut) + QStringLiteral("...") : text;
}

QString checkpointPreview(const QString &promptPreview)
{
    // The preview is not shortened here. Exactly 50 characters already get the dots, while
    // previewText adds them only when it cuts something off.
    return Graphemes::count(promptPreview) >= checkpointPreviewLength ? promptPreview + QStringLiteral("...")
                                                                      : promptPreview;
}

QString countText(qint64 count)
{
    return QString::number(count);
}
} // namespace SidebarTexts
