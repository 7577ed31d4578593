#pragma once

#include "data.h"
#include "scripted_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// The grades endpoint's answer holding `rows`, as the school's server writes it; for those that
// link the core too.
inline QByteArray gradesAnswer(const QList<GradeRowTexts>& rows) {
    QJsonArray array;
    for (const GradeRowTexts& row : rows)
        array.append(QJsonObject{{QStringLiteral("user"), row.user},
                                 {QStringLiteral("class"), row.classText},
                                 {QStringLiteral("testName"), row.testName},
                                 {QStringLiteral("grade"), row.grade}});
    return ScriptedServer::json(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
