#pragma once

#include "KorvexCommandKit/KorvexLLMService.h"

#include <memory>
#include <optional>

/// The front window as the model sees it.
class ScreenVision
{
public:
    virtual ~ScreenVision() = default;

    virtual void setLLMService(std::shared_ptr<KorvexLLMService> service) = 0;
    /// The front window captured and encoded for a model (base64 JPEG, the longer side at most 1024 pixels);
    /// none when encoding fails. Throws a FolivoError when the window cannot be captured.
    virtual QCoro::Task<std::optional<QString>> captureForVision() = 0;
    /// A short description of the front window; a failure is told inside the description.
    virtual QCoro::Task<QString> captureAndDescribe() = 0;
};
