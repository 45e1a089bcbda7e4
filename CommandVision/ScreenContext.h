#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

/// What the vision service made of the screen.
struct ScreenContext
{
    QString description;
    std::optional<QString> appName;
    std::optional<QString> contentSummary;
    QDateTime capturedAt;
    /// The picture as base64 JPEG.
    std::optional<QString> imageBase64;

    /// "No screen context available", made once at its first use.
    static const ScreenContext &empty();
};
