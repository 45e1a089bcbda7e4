/*
 * Builds the page sizes a PDF export can use and gives each its id, label, dimensions, equality
 * and hash. The factories fill in kind, width and height once, and everything else reads those
 * three. For the named sizes the kind alone decides id, equality and hash; the stored numbers
 * count only for custom ones.
 */
#include "Models/PDFPageSize.h"

#include "Models/NumberText.h"

#include <QHashFunctions>

PDFPageSize::PDFPageSize(Kind kind, double width, double height) : m_kind(kind), m_width(width), m_height(height)
{
}

PDFPageSize PDFPageSize::a4()
{
    return PDFPageSize(Kind::a4, 595.276, 841.89);
}

PDFPageSize PDFPageSize::a5()
{
    return PDFPageSize(Kind::a5, 419.528, 595.276);
}

PDFPageSize PDFPageSize::letter()
{
    return PDFPageSize(Kind::letter, 612, 792);
}

PDFPageSize PDFPageSize::legal()
{
    return PDFPageSize(Kind::legal, 612, 1008);
}

PDFPageSize PDFPageSize::custom(double width, double height)
{
    return PDFPageSize(Kind::custom, width, height);
}

// The numbers go through floatText, so custom(612, 792.5) gives "custom_612.0_792.5". Its shortest
// digits read back as the same value, so different finite sizes get different ids.
QString PDFPageSize::id() const
{
    switch (m_kind) {
    case Kind::a4:
        return QStringLiteral("a4");
    case Kind::a5:
        return QStringLiteral("a5");
    case Kind::letter:
        return QStringLiteral("letter");
    case Kind::legal:
        return QStringLiteral("legal");
    case Kind::custom:
        return QStringLiteral("custom_") + floatText(m_width) + u'_' + floatText(m_height);
    }
    return {};
}

QString PDFPageSize::displayName() const
{
    switch (m_kind) {
    case Kind::a4:
        return QStringLiteral("A4");
    case Kind::a5:
        return QStringLiteral("A5");
    case Kind::letter:
        return QStringLiteral("Letter");
    case Kind::legal:
        return QStringLiteral("Legal");
    case Kind::custom:
        return QStringLiteral("Custom");
    }
    return {};
}

QSizeF PDFPageSize::size() const
{
    return QSizeF(m_width, m_height);
}

bool operator==(const PDFPageSize &a, const PDFPageSize &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    // A custom size of 612 x 792 does not equal letter(), because the kinds differ before any
    // number is compared.
    return a.m_kind != PDFPageSize::Kind::custom || (a.m_width == b.m_width && a.m_height == b.m_height);
}

size_t qHash(const PDFPageSize &pageSize, size_t seed) noexcept
{
    const int position = static_cast<int>(pageSize.kind());
    if (pageSize.kind() != PDFPageSize::Kind::custom)
        return qHash(position, seed);
    // Adding zero turns -0.0 into 0.0, which compares equal to it.
    const QSizeF size = pageSize.size();
    // The sums keep equal custom sizes on one hash, which a hash container needs to find them.
    return qHashMulti(seed, position, size.width() + 0.0, size.height() + 0.0);
}
