/*
 * Passes a record's change notice on to its context, if it has one, and finds a schema field's
 * position by linear search.
 */
#include "platform/store/PersistentModel.h"

#include "platform/store/ModelContext.h"

ModelContext *PersistentModel::modelContext() const
{
    return m_context;
}

void PersistentModel::didChange()
{
    if (m_context)
        m_context->noteChanged(this);
}

qsizetype EntitySchema::indexOf(const QString &fieldName) const
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].name == fieldName)
            return i;
    }
    return -1;
}
