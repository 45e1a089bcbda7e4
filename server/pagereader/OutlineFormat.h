#pragma once

#include <string>
#include <string_view>

/// How the page reader hands back what it found in a page: a sequence of records, each a tag character followed
/// by its fields, each field its length in decimal digits, a colon and its bytes. Records of a kind come in the
/// order of the page.
namespace OutlineFormat {
/// The page reader's exit status when the page is past its limits (markup, tree or memory); 0 when it wrote the
/// outline.
constexpr int exitTooComplex = 3;
/// Its exit status when it could not drop what it may do before parsing (ReaderSandbox): it parses nothing then.
constexpr int exitUnconfined = 4;

/// The text of the first <title> (one field).
constexpr char title = 'T';
/// The text of the first <h1> (one field).
constexpr char heading = 'H';
/// The readable text of the first <article>, else <main>, else <body> (one field).
constexpr char content = 'C';
/// A <meta> element's property, name, itemprop and content attributes, as written (four fields).
constexpr char meta = 'M';
/// A <time> element's datetime attribute, as written (one field).
constexpr char time = 'D';
/// A script that may be JSON-LD: its type attribute and its text (two fields).
constexpr char jsonLd = 'J';

inline int fieldCount(char tag)
{
    switch (tag) {
    case meta:
        return 4;
    case jsonLd:
        return 2;
    case title:
    case heading:
    case content:
    case time:
        return 1;
    default:
        return -1;
    }
}

inline void appendField(std::string &out, std::string_view field)
{
    out += std::to_string(field.size());
    out += ':';
    out += field;
}
} // namespace OutlineFormat
