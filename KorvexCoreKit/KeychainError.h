#pragma once

#include "platform/Error.h"

/// A failure of the keychain store.
class KeychainError : public FolivoError
{
public:
    enum class Kind {
        /// The keyring answered with an error the operation does not handle itself;
        /// status() tells which.
        unexpectedStatus,
        /// Loading a key that has no item.
        itemNotFound,
        /// Never raised by the keychain store.
        duplicateItem,
        /// An item whose value is not UTF-8 text.
        invalidItemFormat,
    };

    explicit KeychainError(Kind kind, qint32 status = 0);

    Kind kind() const { return m_kind; }
    /// The keyring's error code of unexpectedStatus; 0 for the other kinds.
    qint32 status() const { return m_status; }

private:
    Kind m_kind;
    qint32 m_status;
};
