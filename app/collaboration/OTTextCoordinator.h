#pragma once

#include <QObject>

/// The place an operation-based text sync would coordinate the editor's text; it has no state yet.
class OTTextCoordinator : public QObject
{
    Q_OBJECT

public:
    explicit OTTextCoordinator(QObject *parent = nullptr) : QObject(parent) {}
};
