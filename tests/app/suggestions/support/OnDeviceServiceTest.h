#pragma once

#include "llm-client/OnDeviceModel.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

/// A service that asks the on-device model, over a fake loopback endpoint, on a manual clock, its log captured.
template <typename Service>
class OnDeviceServiceTest : public ::testing::Test
{
protected:
    /// The endpoint's answer to the model list asked for at start: it is there, so the model is available.
    inline static const FakeChatEndpoint::Reply modelList =
        FakeChatEndpoint::status(200, R"({"object":"list","data":[]})");

    FakeChatEndpoint endpoint;
    ManualClock clock;
    ScopedClock scopedClock{clock};
    LogCapture log;
    std::unique_ptr<Service> service;

    /// The service over the stand-in, which lists its models at once.
    void startAvailable()
    {
        endpoint.enqueue(modelList);
        start(endpoint.url());
        ASSERT_TRUE(waitUntil([&] { return service->isFoundationModelsAvailable(); }));
    }
    void start(const QUrl &url)
    {
        using namespace std::chrono_literals;
        auto model = std::make_shared<OnDeviceModel>(url, QStringLiteral("small"));
        model->setTimeouts(300ms, 300ms);
        service = std::make_unique<Service>(model);
    }
};
