#pragma once

// A class sitting a test on zachet-server, as the pupils' browsers do it: the test put into the
// server's storage, a sitting opened, and each pupil started, answered and finished through the
// pupils' endpoints in plain HTTP.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

class Storage;

struct SittingPupil {
    QString name;
    QString classNumber;
    QList<std::optional<QJsonObject>> answers; // by the test's question order; none: not given
    bool finish = true;
};

// «Проверка ключа» (tableName "key_check", class 5А): a free answer «2 + 2», a choice «Столица
// Италии» (Милан, Рим, Турин), a matching «Страна и столица» (Германия, Испания) and a free
// answer «Ключ с ошибкой» whose key «да» the strong pupil below rightly does not give; a point
// each. False when the storage refused.
bool addKeyCheckTest(Storage& storage);

// Four pupils of 5А: Аверин all right but the last (3 points), Белова the first and last (2),
// Волков the last alone (1), Горина begun with one answer and not finished.
QList<SittingPupil> keyCheckClass();

// Opens a sitting of the test; its code, or an empty text.
QString openTestSitting(Storage& storage, const QString& tableName);

// Starts the pupil at the sitting, saves their answers and finishes when they do; false, with
// the refusal in the log, when any step was refused.
bool sitTest(quint16 port, const QString& code, const SittingPupil& pupil);
