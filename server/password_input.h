#pragma once

#include <QString>
#include <optional>

// A new password: asked twice on the terminal with echo off, or read from the first line of
// standard input for scripts. Nothing and *error when there is none, or the two differ; the error
// never holds the password.
std::optional<QString> readNewPassword(bool fromStdin, QString* error);
