#pragma once

#include "app/import-export/SourceMetadata.h"

#include <optional>

namespace LinkDates {
/// An ISO 8601 date of a page or video: an internet date-time with or without fractional seconds
/// ("2024-03-05T10:20:30.123Z", "2024-03-05T10:20:30+01:00") or a full date alone ("2024-03-05", a calendar
/// day); none for an absent text or any other form.
std::optional<PublishDate> parseDate(const std::optional<QString> &text);
} // namespace LinkDates
