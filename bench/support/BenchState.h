#pragma once

#include <memory>

class AppState;
class ConvexService;
class ModelContext;
class UserDefaults;
struct SignInUser;

/// The application state as the benchmarks that only hand it on make it (to a view, to the command provider),
/// built and destroyed where its whole type is known: those benchmarks do not include it, so a change to the state
/// recompiles this file and not them.
class BenchState
{
public:
    /// A state over the store's context and the gateway, with the application's options but its settings.
    BenchState(ModelContext &context, ConvexService &convex, UserDefaults &defaults);
    ~BenchState();

    AppState &operator*() const { return *m_state; }
    AppState *get() const { return m_state.get(); }

    /// Takes the user as signed in, as the state does at a sign-in.
    void setCurrentUser(const SignInUser &user);

private:
    std::unique_ptr<AppState> m_state;
};
