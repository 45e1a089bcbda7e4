#include "server/TranscriptionUploads.h"

#include "server/LlmGateway.h"

#include <QPointer>

TranscriptionUploads &TranscriptionUploads::of(LlmGateway &gateway)
{
    if (auto *uploads = gateway.findChild<TranscriptionUploads *>(QString(), Qt::FindDirectChildrenOnly))
        return *uploads;
    return *new TranscriptionUploads(&gateway);
}

TranscriptionUploads::Place TranscriptionUploads::take(const QString &user)
{
    int &inFlight = m_inFlight[user];
    if (inFlight >= maxPerUser)
        return nullptr;
    ++inFlight;
    const QPointer<TranscriptionUploads> self(this);
    // It points at the counter only to tell a place from none; the counter may be gone before the place.
    return Place(this, [self, user](void *) {
        if (self && --self->m_inFlight[user] == 0)
            self->m_inFlight.remove(user);
    });
}
