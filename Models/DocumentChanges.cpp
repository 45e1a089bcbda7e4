#include "Models/DocumentChanges.h"

DocumentChanges &DocumentChanges::shared()
{
    // Never destroyed: a document may still change while the program's statics are being destroyed.
    static auto *changes = new DocumentChanges;
    return *changes;
}
