#pragma once

#include "data.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The zachet JSON file of tests with their questions, a backup of a server's tests:
// {"format": "zachet-tests", "version": 1, "tests": [{"test": {…}, "questions": [{…}]}]}.
// A test carries the eight texts under the keys of the test list answer, a question the
// seven under the keys of the question list answer, every value as the server gave it.

struct ArchivedTest {
    Test test;
    QList<NewQuestion> questions;

    bool operator==(const ArchivedTest&) const = default;
};

inline constexpr int testArchiveVersion = 1;

QByteArray writeTestArchive(const QList<ArchivedTest>& tests);

// What a file holds, or why it cannot be used: one message for the whole file, since a
// file that is wrong anywhere is taken nowhere.
struct TestArchiveReading {
    QList<ArchivedTest> tests;
    QString error;
};

TestArchiveReading readTestArchive(const QByteArray& bytes);
