#pragma once

#include "TestHome.h"

#include <QString>

#include <functional>
#include <vector>

// What can sit where the application expects one of its own files, other than a readable regular
// file: each must be set aside unread, without hanging or reading without end.
struct OddEntry {
    const char* name;
    // Lays the entry out at `relative` in `home`; links to a file point at `outside`.
    std::function<void(const TestHome& home, const QString& relative, const QString& outside)> make;
    // Whether the entry is a link, so what it points at must stay untouched.
    bool link = false;
};

const std::vector<OddEntry>& oddEntries();

// Whether the entry at `path` is a regular file, without following a link.
bool isRegularFile(const QString& path);
// Whether the entry at `path` is a link, and to what.
QString linkTarget(const QString& path);
