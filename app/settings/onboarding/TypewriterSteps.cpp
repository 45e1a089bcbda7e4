/*
 * Turns a text into the growing strings that a typing animation shows, by word or by grapheme,
 * with the last string holding all that is typed.
 */
#include "app/settings/onboarding/TypewriterSteps.h"

#include "platform/Graphemes.h"

namespace TypewriterSteps {
QStringList words(const QString &fullText)
{
    return fullText.split(u' ', Qt::SkipEmptyParts);
}

QStringList wordSteps(const QString &fullText)
{
    QStringList steps;
    QString shown;
    for (const QString &word : words(fullText)) {
        // Empty pieces are dropped beforehand, so only the first word finds nothing shown; "a  b"
        // gives "a", then "a b".
        if (!shown.isEmpty())
            shown += u' ';
        shown += word;
        steps.append(shown);
    }
    return steps;
}

QStringList characterSteps(const QString &fullText)
{
    QStringList steps;
    QString shown;
    for (const QString &character : Graphemes::split(fullText)) {
        shown += character;
        steps.append(shown);
    }
    return steps;
}
} // namespace TypewriterSteps
