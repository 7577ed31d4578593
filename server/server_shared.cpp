/*
 * Builds the login memory and the code-guess counter from their limits.
 */
#include "server_shared.h"

#include "pupil_side.h"

ServerShared::ServerShared(const LoginPolicy& policy)
    : logins(std::make_shared<LoginGate::Memory>(policy.throttle))
    , codeGuesses(codeGuessLimits()) {}
