#pragma once

#include "bulk_formats.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Moodle's XML question format both ways. Read: multichoice (one or several right), shortanswer,
// truefalse, matching and numerical (exact numbers) into the add-question form's seven texts,
// texts in HTML or Markdown as plain text; a description, an essay and any other type are
// reported on their line, and a picture (@@PLUGINFILE@@) is named and left out with a warning.
// Written: the three kinds as multichoice, shortanswer and matching in a category named after
// the test, which Moodle imports and this reads back to the same texts.

ReadQuestions readMoodleXml(const QByteArray& xml, const QString& defaultScore);

// The questions of a test as Moodle XML; a question of an unknown type is left out, named.
struct MoodleXml {
    QByteArray xml;
    QList<SkippedQuestion> skipped;
};
MoodleXml writeMoodleXml(const QString& testName, const QList<NewQuestion>& questions);

// Several tests in one file, each its questions in a category of its own.
struct MoodleCategory {
    QString name;
    QList<NewQuestion> questions;
};
MoodleXml writeMoodleXml(const QList<MoodleCategory>& categories);
