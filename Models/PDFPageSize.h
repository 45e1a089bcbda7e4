#pragma once

#include <QSizeF>
#include <QString>

/// The page size of a PDF export: one of the named paper sizes or a custom size in points.
class PDFPageSize
{
public:
    /// The cases, in the order their hash positions follow.
    enum class Kind { a4, a5, letter, legal, custom };

    /// ISO A4, 595.276 x 841.89 points.
    static PDFPageSize a4();
    /// ISO A5, 419.528 x 595.276 points.
    static PDFPageSize a5();
    /// US Letter, 612 x 792 points.
    static PDFPageSize letter();
    /// US Legal, 612 x 1008 points.
    static PDFPageSize legal();
    /// A custom size; width and height in points.
    static PDFPageSize custom(double width, double height);

    /// Which case the size is.
    Kind kind() const { return m_kind; }
    /// "a4", "a5", "letter", "legal", or "custom_<width>_<height>" for a custom size.
    QString id() const;
    /// The label of the export sheet's page-size chip.
    QString displayName() const;
    /// Width x height of the page in points.
    QSizeF size() const;

    /// Same case and, for custom sizes, equal width and height.
    friend bool operator==(const PDFPageSize &a, const PDFPageSize &b);

private:
    PDFPageSize(Kind kind, double width, double height);

    Kind m_kind;
    double m_width;
    double m_height;
};

/// Agrees with equality: named cases hash their position, custom hashes 4, its width and its height.
size_t qHash(const PDFPageSize &pageSize, size_t seed = 0) noexcept;
