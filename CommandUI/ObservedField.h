#pragma once

/// Stores the value in the field of an observable object and emits its change signal, only on a real change.
template <typename Object, typename T, typename Signal>
void assignObserved(Object *object, T &field, const T &value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(object->*changed)();
}
