#pragma once

#include <QString>

/// The title of a new document made from its content: its first "# " heading, else its first non-blank
/// line without "# ", cut at a word to at most 47 characters and "..." when longer than 50; "Quick Note"
/// when nothing is left.
QString deriveTitle(const QString &content);
