#include "app/state/AppState.h"

#include "app/backend/ConvexService.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/FolderService.h"
#include "app/state/ModelSettings.h"
#include "app/state/SyncManager.h"
#include "platform/signin/SignInClient.h"

#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>

namespace {
using namespace std::chrono_literals;
/// How often the sign-out looks whether the uploads it waits for are done.
constexpr auto uploadPoll = 10ms;
} // namespace

QCoro::Task<void> AppState::signOut()
{
    // What waits goes up while the session still vouches for it; what does not get there in time stays in the
    // store, unlisted, for this user's next sign-in.
    QCoro::Task<void> uploads = m_sync->flushUploads();
    QElapsedTimer waited;
    waited.start();
    while (!uploads.isReady() && waited.elapsed() < m_options.signOutUploadWait.count())
        co_await QCoro::sleepFor(uploadPoll);
    try {
        co_await SignInClient::shared().signOut();
    } catch (const FolivoError &) {
        co_return; // still signed in: nothing is reset
    }
    // Whoever follows the sign-in client's user may have reset the session already.
    if (m_currentUser)
        co_await resetSession();
}

QCoro::Task<void> AppState::resetSession()
{
    setCurrentUser(std::nullopt);
    setAuthenticated(false);
    stopDocumentSubscription();
    m_collaboration->reset();
    m_folderService->setCurrentUserId({});
    m_folderService->setFolders({});
    ModelSettings::shared().forgetChoice();
    co_await clearLocalDocuments();
    m_convexService.resetClients();
    Q_EMIT sessionReset();
}
