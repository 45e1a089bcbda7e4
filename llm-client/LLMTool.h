#pragma once

#include "llm-client/Coding.h"
#include "llm-client/JSONSchemaGenerator.h"
#include "llm-client/JsonCoding.h"

#include <QByteArray>
#include <QString>

#include <any>

/// A function of the embedding program that the model may call, as a session
/// holds it: without its argument and output types. Tools derive from LLMTool
/// below, which fills in the typed parts.
class LLMToolBase
{
public:
    virtual ~LLMToolBase() = default;

    /// The function name under which the model calls the tool; the key of a
    /// session's tool table.
    virtual QString name() const = 0;
    /// What the tool does, shown to the model.
    virtual QString description() const = 0;
    /// The arguments' type, whose schema is offered to the model.
    virtual JSONSchemaGenerator::TypeHandle argumentsType() const = 0;
    /// Reads the arguments from JSON text and runs the tool; returns its output.
    /// Runs on a worker thread. Throws when the arguments do not read or the tool
    /// fails.
    virtual std::any run(const QByteArray &arguments) const = 0;
    /// Writes an output of run as compact JSON. Throws Coding::CodingError.
    virtual QByteArray encodeOutput(const std::any &output) const = 0;
};

/// A tool with typed arguments and a typed result, both read and written as
/// JSON. A tool implements name(), description() and call().
template <Coding::Codable Arguments, Coding::Codable Output>
class LLMTool : public LLMToolBase
{
public:
    /// Runs the tool. Called on a worker thread, so it must not touch objects of
    /// the main thread; throws to fail (the model then sees the failure as the
    /// call's result).
    virtual Output call(const Arguments &arguments) const = 0;

    JSONSchemaGenerator::TypeHandle argumentsType() const final
    {
        return JSONSchemaGenerator::TypeHandle::of<Arguments>();
    }
    std::any run(const QByteArray &arguments) const final { return call(Coding::fromJson<Arguments>(arguments)); }
    QByteArray encodeOutput(const std::any &output) const final
    {
        return Coding::toJson(std::any_cast<const Output &>(output));
    }
};
