#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

/// A text range that can be stored as JSON ("location", "length").
struct CodableNSRange
{
    qint64 location = 0;
    qint64 length = 0;

    friend bool operator==(const CodableNSRange &, const CodableNSRange &) = default;

    /// The JSON object with the keys "location" and "length".
    QJsonObject toJson() const;
    /// Reads the JSON object; none when a key is missing or not a whole number.
    static std::optional<CodableNSRange> fromJson(const QJsonObject &object);
};

/// An image inside a document: a "```korvex-image" block naming a stored image file.
class ImageAttachmentModel
{
public:
    /// A closed range of points.
    struct ClosedRange
    {
        double lowerBound;
        double upperBound;
    };

    /// The range that bounds every corner radius: 0 to 24 points.
    static constexpr ClosedRange cornerRadiusRange{0.0, 24.0};

    /// An empty record (null id, zero sizes).
    ImageAttachmentModel() = default;
    /// Takes all eight values; the corner radius is clamped into cornerRadiusRange.
    ImageAttachmentModel(QUuid id, QString storageId, QSizeF size, QSizeF originalSize, QPointF position,
                         double cornerRadius, QString altText, QDateTime createdAt);

    /// originalSize width divided by height when the height is above 0; otherwise 1.
    double aspectRatio() const;

    /// The block text, from the opening fence through the closing fence, without surrounding line feeds.
    QString kvmlBlock() const;
    /// Reads one block text; none when the block names no stored image.
    static std::optional<ImageAttachmentModel> fromKvmlBlock(QStringView blockText);

    /// The JSON object with the keys "id", "storageId", "size", "originalSize", "position",
    /// "cornerRadius", "altText" and "createdAt" (seconds since 1 January 2001, 00:00 UTC).
    QJsonObject toJson() const;
    /// Reads the JSON object; none when a key is missing or malformed. The radius is not clamped.
    static std::optional<ImageAttachmentModel> fromJson(const QJsonObject &object);

    /// All eight fields equal; sizes, point and radius compared exactly as numbers.
    friend bool operator==(const ImageAttachmentModel &a, const ImageAttachmentModel &b);

    QUuid id;
    QString storageId;
    QSizeF size{0.0, 0.0};
    QSizeF originalSize{0.0, 0.0};
    QPointF position;
    double cornerRadius = 0.0;
    QString altText;
    QDateTime createdAt;
};
