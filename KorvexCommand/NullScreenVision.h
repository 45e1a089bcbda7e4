#pragma once

#include "KorvexCommandKit/ScreenVision.h"

/// No screen capture: every capture fails and the description is empty, until the vision service comes.
class NullScreenVision : public ScreenVision
{
public:
    void setLLMService(std::shared_ptr<KorvexLLMService>) override {}
    /// Throws: there is no capture.
    QCoro::Task<std::optional<QString>> captureForVision() override;
    QCoro::Task<QString> captureAndDescribe() override;
};
