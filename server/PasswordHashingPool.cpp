/*
 * Chooses the thread pool for password hashes and how many may wait.
 */
#include "server/PasswordHashingPool.h"

PasswordHashingPool::PasswordHashingPool()
{
    m_own.setMaxThreadCount(defaultThreads);
}

void PasswordHashingPool::setThreadPool(QThreadPool *pool, int maxWaiting)
{
    m_pool = pool;
    m_maxWaiting = maxWaiting;
}
