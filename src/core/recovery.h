#pragma once

#include "data.h"
#include "form_body.h"

#include <QList>
#include <QString>
#include <optional>

// What undo, edit and copy are built from: the protocol has no update and no undelete,
// so each is made of posts and removals of records exactly as the server gave them.

// A deleted test with its questions as they were fetched just before; none when that
// fetch failed, so only the test itself can come back.
struct DeletedTest {
    Test test;
    std::optional<QList<Question>> questions;
};

// An edit of one question of a test: the question as received, at `row` of the list shown,
// where the edit stays.
struct QuestionEdit {
    QString tableName;
    Question old;
    QList<Question> shown;
    qsizetype row = 0;
};

// The seven texts that post a received question again: the lists joined by ", ", which
// gives back the texts of the answer exactly.
NewQuestion resent(const Question& question);
QList<NewQuestion> resentAll(const QList<Question>& questions);
// The question a server gives back for these texts: the lists split at ", ".
Question asReceived(const NewQuestion& question);

// The seven texts joined, for matching questions whole.
QString questionKey(const NewQuestion& question);

// The form fields of "postTest.php" and "postQuestion.php", in their order on the wire.
FormFields testForm(const Test& test);
FormFields questionForm(const NewQuestion& question, const QString& tableName);

// The questions of a list that share a text with the one at `row`, the row itself left out.
QList<Question> othersWithText(const QList<Question>& questions, qsizetype row);

// "NAME (копия)", and the first of "TABLE_2", "TABLE_3", … that no test of `shown` has.
QString copyTestName(const Test& source);
QString freeCopyTableName(const Test& source, const QList<Test>& shown);
