#pragma once

#include <QObject>

#include <memory>

/// Deletes a Qt object on a later turn of its thread's event loop. A coroutine that awaits a network reply (or a
/// key job) resumes inside the object's own finished signal, where deleting the object, or the manager that owns
/// it, leaves events posted to a deleted object.
struct LaterDeleter
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

/// Owns a Qt object and deletes it later (LaterDeleter).
template <typename T>
using LaterDeleted = std::unique_ptr<T, LaterDeleter>;
