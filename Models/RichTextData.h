#pragma once

#include <QByteArray>
#include <QTextDocumentFragment>

#include <optional>

/// The rich text of a document file: "folivo-richtext 1\n" followed by Qt's rich-text HTML.
namespace RichTextData {
/// The bytes of the fragment; none for an empty fragment.
std::optional<QByteArray> encode(const QTextDocumentFragment &text);
/// The rich text of the bytes; none when they do not begin with this form's first line. Reading loads nothing:
/// resources named in the HTML are not fetched and images are dropped, so a file never makes the reader open
/// another file.
std::optional<QTextDocumentFragment> decode(const QByteArray &bytes);
/// The plain text of the fragment, with paragraph and line separators as line feeds.
QString plainText(const QTextDocumentFragment &text);
} // namespace RichTextData
