#pragma once

#include "platform/Error.h"

/// A failure of the image storage service itself; backend and transport failures reach its callers
/// unchanged instead.
class ImageStorageError : public FolivoError
{
public:
    enum class Kind {
        uploadFailed,
        downloadFailed,
        invalidResponse,
        invalidUrl,
        invalidImageData,
        imageNotFound,
        /// Kept for callers that report a missing sign-in in the storage's words; the service itself
        /// lets the backend's authentication error through instead.
        notAuthenticated,
    };

    explicit ImageStorageError(Kind kind);

    /// Which failure it is.
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
