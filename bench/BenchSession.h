#pragma once

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "users/AccountLock.h"

#include <memory>

namespace zarn {

// The benchmarks' user is signed in as the sign-in form leaves a user
// (without a hold on the account, which the benchmarks do not measure).
inline void benchSignIn(const QString& name)
{
    beginSession(
        std::make_unique<Session>(installation(), name, QString(), nullptr, *platform().random, *platform().clock));
}

} // namespace zarn
