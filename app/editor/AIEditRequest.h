#pragma once

#include "Models/TextRange.h"

#include <QString>
#include <QUuid>

/// A change the app asks the editor to make at a range it found earlier, as one named undo step: an inline
/// AI edit, an accepted diff.
struct AIEditRequest
{
    /// Identifies the request: a request with an id the editor already applied is not applied again.
    QUuid id;
    TextRange range;
    QString replacement;
    /// The name of the undo step.
    QString actionName;
    /// The text the range held when the request was made; a range that no longer holds it is looked for
    /// again, and the request is dropped when the text is gone.
    QString expectedText;

    friend bool operator==(const AIEditRequest &, const AIEditRequest &) = default;
};
