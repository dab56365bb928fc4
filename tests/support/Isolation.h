#pragma once

#include <QString>

#include <functional>

// Exit status of a child whose private mount namespace could not be made.
inline constexpr int mountRefused = 77;

// Runs body in a forked child and returns its exit status (100 when it did not exit normally).
int inChild(const std::function<int()>& body);

// Runs body in a forked child with a private mount namespace, so whatever it mounts is seen by
// no one else and goes away with it; mountRefused when the system does not allow that.
int inPrivateMountNamespace(const std::function<int()>& body);

// Runs body as an unprivileged user and returns its exit status: as root, in a forked child that
// first hands `tree` and everything in it over to that user and then drops root (99 when it could
// not); otherwise here, as the user the tests run as.
int withoutPrivileges(const QString& tree, const std::function<int()>& body);
