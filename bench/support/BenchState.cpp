/*
 * Owns one application state and forwards the signed-in user to it.
 */
#include "BenchState.h"

#include "app/state/AppState.h"

BenchState::BenchState(ModelContext &context, ConvexService &convex, UserDefaults &defaults)
    : m_state(std::make_unique<AppState>(context, convex, AppStateOptions{&defaults}))
{
}

// Defaulted here because unique_ptr can delete only a complete AppState.
BenchState::~BenchState() = default;

void BenchState::setCurrentUser(const SignInUser &user)
{
    m_state->setCurrentUser(user);
}
