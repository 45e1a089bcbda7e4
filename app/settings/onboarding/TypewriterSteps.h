#pragma once

#include <QString>
#include <QStringList>

/// What the onboarding's typing texts show, one step after another.
namespace TypewriterSteps {
/// The words a text is typed by: the pieces between spaces (U+0020), empty ones dropped; line breaks and other
/// white space stay inside the words.
QStringList words(const QString &fullText);
/// The texts shown word by word: the first word, then each further word added after one space.
QStringList wordSteps(const QString &fullText);
/// The texts shown character by character: the first 1, 2, ... user-perceived characters.
QStringList characterSteps(const QString &fullText);
} // namespace TypewriterSteps
