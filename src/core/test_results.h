#pragma once

#include "data.h"
#include "http_exchange.h"
#include "item_analysis.h"
#include "server_address.h"
#include "test_attempts.h"

#include <QList>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

// What the statistics of one test show of its questions, from a server that keeps sittings.
struct TestResults {
    bool offered = false; // false: a server of another make, asked nothing beyond one look
    Test test;
    QList<Question> questions;
    QList<SittingAttempt> attempts; // all of them, in the order they began
    QList<ItemFigures> figures;     // over the finished attempts
};

// The finished attempts, their answers put to the questions.
QList<AttemptAnswers> finishedAnswers(const QList<SittingAttempt>& attempts,
                                      const QList<Question>& questions);

// Reads, each within `limit`: whether the server offers the attempts; then the test of that
// name (among `tests` held, else in the list read from the server; the first of namesakes), its
// attempts and its questions, and works out the figures. Offered with no test of that name or no
// attempt: no figures. Throws as readTestAttempts does, DecodeError for a list not read.
QCoro::Task<TestResults> readTestResults(ServerAddress server, ExchangeAccess access,
                                         QList<Test> tests, QString testName,
                                         std::chrono::milliseconds limit);
