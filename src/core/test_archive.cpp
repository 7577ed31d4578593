// The zachet JSON file of tests: written from what the server answered, read back refusing
// anything this version does not know how to take whole.
#include "test_archive.h"

#include "record_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView formatKey{"format"};
constexpr QLatin1StringView versionKey{"version"};
constexpr QLatin1StringView testsKey{"tests"};
constexpr QLatin1StringView testKey{"test"};
constexpr QLatin1StringView questionsKey{"questions"};
constexpr QLatin1StringView formatName{"zachet-tests"};

// A failure anywhere in the file, with where it is, in the one message the reader shows.
struct Refusal {
    // Continues the sentence begun in readTestArchive, so it has no capital by rule and no full
    // stop.
    QString message;
};

QString keyText(QLatin1StringView key) {
    return u"«"_s + QString(key) + u"»"_s;
}

// Tells a missing key from a value of the wrong kind; a JSON null is present and so counts as not
// a text.
QString textAt(const QJsonObject& object, QLatin1StringView key, const QString& where) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw Refusal{u"%1: нет поля %2"_s.arg(where, keyText(key))};
    if (!value.isString())
        throw Refusal{u"%1: поле %2 не текст"_s.arg(where, keyText(key))};
    return value.toString();
}

QJsonObject objectAt(const QJsonValue& value, const QString& what) {
    if (!value.isObject())
        throw Refusal{u"%1 не объект JSON"_s.arg(what)};
    return value.toObject();
}

QJsonArray arrayAt(const QJsonObject& object, QLatin1StringView key, const QString& where) {
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        throw Refusal{u"%1: нет списка %2"_s.arg(where, keyText(key))};
    return value.toArray();
}

// Fills a record by walking a table of key and member pointer pairs. writeTestArchive uses the
// same tables, so a field added to one of them is both written and required on reading; files
// written without it are then refused.
template <typename Record, std::size_t N>
Record recordFrom(const QJsonObject& object, const RecordField<Record> (&fields)[N],
                  const QString& where) {
    Record record;
    for (const auto& field : fields)
        record.*field.member = textAt(object, field.key, where);
    return record;
}

Test testFrom(const QJsonObject& object, const QString& where) {
    return recordFrom(object, testAnswerFields, where);
}

NewQuestion questionFrom(const QJsonObject& object, const QString& where) {
    return recordFrom(object, questionAnswerFields, where);
}

// Checks from the outside in: JSON, format mark, version, then the tests. The version comes before
// the tests so that a file of a later format is refused for its version and not for some member
// that changed. The first fault throws and ends the reading.
QList<ArchivedTest> testsFrom(const QByteArray& bytes) {
    QJsonParseError parsing;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsing);
    // The parser's offset counts from 0, the message from 1.
    if (parsing.error != QJsonParseError::NoError)
        throw Refusal{u"это не JSON (ошибка у символа %1)"_s.arg(parsing.offset + 1)};
    if (!document.isObject() || document.object().value(formatKey).toString() != formatName)
        throw Refusal{u"это не файл тестов zachet: нет отметки «\"format\": \"zachet-tests\"»"_s};
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(versionKey);
    // The default of -1 stands for a missing or non-numeric version; 1.5 fails the comparison with
    // its whole part.
    const double number = version.toDouble(-1);
    if (!version.isDouble() || number != double(qint64(number)) || number < 1)
        throw Refusal{u"нет номера версии формата (целое число от 1)"_s};
    // Only later versions are refused here. If testArchiveVersion is raised to 2, files of version
    // 1 still get past this point and have to be understood below.
    if (number > testArchiveVersion)
        throw Refusal{u"он записан в формате версии %1, а эта версия zachet читает только "
                      u"формат версии %2"_s.arg(qint64(number))
                          .arg(testArchiveVersion)};
    const QJsonArray tests = arrayAt(root, testsKey, u"файл"_s);
    QList<ArchivedTest> read;
    read.reserve(tests.size());
    for (qsizetype t = 0; t < tests.size(); ++t) {
        const QString testWhere = u"тест %1"_s.arg(t + 1);
        const QJsonObject entry = objectAt(tests.at(t), testWhere);
        // A missing "test" member is undefined, hence not an object, and is refused with the
        // test's number.
        ArchivedTest archived{testFrom(objectAt(entry.value(testKey), testWhere), testWhere), {}};
        const QJsonArray questions = arrayAt(entry, questionsKey, testWhere);
        archived.questions.reserve(questions.size());
        for (qsizetype q = 0; q < questions.size(); ++q) {
            // Places count from 1: the fifth question of the second test is «тест 2, вопрос 5».
            const QString where = u"тест %1, вопрос %2"_s.arg(t + 1).arg(q + 1);
            archived.questions.append(questionFrom(objectAt(questions.at(q), where), where));
        }
        read.append(std::move(archived));
    }
    return read;
}

} // namespace

// The version written is the constant the reader compares with, so the two change together. An
// empty list gives a valid file with an empty "tests" array.
QByteArray writeTestArchive(const QList<ArchivedTest>& tests) {
    QJsonArray entries;
    for (const ArchivedTest& archived : tests) {
        QJsonArray questions;
        for (const NewQuestion& question : archived.questions)
            questions.append(recordToJson(question, questionAnswerFields));
        entries.append(QJsonObject{{testKey, recordToJson(archived.test, testAnswerFields)},
                                   {questionsKey, questions}});
    }
    const QJsonObject root{
        {formatKey, formatName}, {versionKey, testArchiveVersion}, {testsKey, entries}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

TestArchiveReading readTestArchive(const QByteArray& bytes) {
    TestArchiveReading reading;
    try {
        // Assigned only once the whole file has been read. After a refusal the list is therefore
        // empty and the error set; an empty error with no tests means a good file that holds none.
        reading.tests = testsFrom(bytes);
    } catch (const Refusal& refusal) {
        reading.error = u"Файл не подходит: "_s + refusal.message + u'.';
    }
    return reading;
}
