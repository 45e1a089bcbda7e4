#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

#include <optional>

/// What running a command answered.
struct KorvexCommandResult
{
    bool success = false;
    /// Text for the user: a confirmation or the reason for the failure.
    std::optional<QString> message;
    /// Details for the caller.
    std::optional<QMap<QString, QString>> data;

    /// Success with neither message nor data.
    static KorvexCommandResult ok() { return {true, std::nullopt, std::nullopt}; }
    /// A failure with its reason.
    static KorvexCommandResult failure(QString message) { return {false, std::move(message), std::nullopt}; }
};

Q_DECLARE_METATYPE(KorvexCommandResult)
