/*
 * Moves test, question and grade records between form fields, JSON and structs by tables that pair
 * a field's name with a record's member. fromForm(), toJson() and fromJson() walk such a table,
 * and the functions after them choose it, so the tables decide which fields are read and written.
 * The values are texts, scores included, and go into JSON as quoted strings. Reading needs every
 * field of its table and fails at the first one absent.
 */
#include "records.h"

#include "form.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <span>

using namespace Qt::StringLiterals;

namespace {

// The name does not own its text, so it must point at something lasting such as a literal; the
// member pointer lets one loop serve all fields.
template <typename Record> struct Key {
    QStringView name;
    QString Record::*member;
};

// The test list answers with "score_for_N" where the form sends "scoreN".
constexpr Key<TestRecord> testFormFields[] = {
    {u"testName", &TestRecord::testName}, {u"tableName", &TestRecord::tableName},
    {u"author", &TestRecord::author},     {u"score2", &TestRecord::score2},
    {u"score3", &TestRecord::score3},     {u"score4", &TestRecord::score4},
    {u"score5", &TestRecord::score5},     {u"class", &TestRecord::classNumber},
};
// Also the keys testWithQuestionsFromJson() reads, so after renaming one, JSON written before is
// refused.
constexpr Key<TestRecord> testAnswerKeys[] = {
    {u"testName", &TestRecord::testName},  {u"tableName", &TestRecord::tableName},
    {u"score_for_5", &TestRecord::score5}, {u"score_for_4", &TestRecord::score4},
    {u"score_for_3", &TestRecord::score3}, {u"score_for_2", &TestRecord::score2},
    {u"class", &TestRecord::classNumber},  {u"author", &TestRecord::author},
};
constexpr Key<QuestionRecord> questionKeys[] = {
    {u"type", &QuestionRecord::type},
    {u"question", &QuestionRecord::question},
    {u"score", &QuestionRecord::score},
    {u"answers", &QuestionRecord::answers},
    {u"correctAnswer", &QuestionRecord::correctAnswer},
    {u"comparable", &QuestionRecord::comparable},
    {u"comparableTo", &QuestionRecord::comparableTo},
};
constexpr Key<GradeRow> gradeKeys[] = {
    {u"user", &GradeRow::user},
    {u"class", &GradeRow::classNumber},
    {u"testName", &GradeRow::testName},
    {u"grade", &GradeRow::grade},
};

// Stops at the first absent field in the table's order and leaves its name in *missing.
template <typename Record>
std::optional<Record> fromForm(const Form& form, std::span<const Key<Record>> keys,
                               QString* missing) {
    Record record;
    for (const Key<Record>& key : keys) {
        std::optional<QString> value = requiredField(form, key.name, missing);
        if (!value)
            return std::nullopt;
        record.*key.member = std::move(*value);
    }
    return record;
}

// Written by hand: QJsonObject and QJsonArray cost about twenty microseconds a row here, and most
// texts need no escape, so they are appended whole and the answer is encoded to UTF-8 once.
void appendJsonString(QString& out, QStringView text) {
    static constexpr char16_t hex[] = u"0123456789abcdef";
    out += u'"';
    // Start of the run not copied yet. For a"b, the quote at index 1 copies a, sets this to 2 and
    // adds the escape; b is copied after the loop.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // JSON demands escapes only for the characters that get past this test; others, Cyrillic
        // too, stay as they are.
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        out += text.sliced(plain, i - plain);
        plain = i + 1;
        switch (c) {
        case u'"':
            out += u"\\\"";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        default:
            out += u"\\u00";
            out += QChar(hex[c >> 4]);
            out += QChar(hex[c & 0xF]);
        }
    }
    out += text.sliced(plain);
    out += u'"';
}

template <typename Record>
QByteArray toJson(const QList<Record>& records, std::span<const Key<Record>> keys) {
    QString out;
    out.reserve(records.size() * 256);
    out += u'[';
    for (const Record& record : records) {
        // Longer than the opening bracket means a record was written, so a comma is due; no
        // records give [].
        if (out.size() > 1)
            out += u',';
        // The first key opens the object and the rest follow commas, which needs a table with at
        // least one key.
        QChar separator = u'{';
        for (const Key<Record>& key : keys) {
            out += separator;
            separator = u',';
            appendJsonString(out, key.name);
            out += u':';
            appendJsonString(out, record.*key.member);
        }
        out += u'}';
    }
    out += u']';
    return out.toUtf8();
}

// A value that is no object reads as an empty one and so fails at the first key; a number or null
// in a field fails as well, and unknown keys are passed over.
template <typename Record>
std::optional<Record> fromJson(const QJsonValue& value, std::span<const Key<Record>> keys) {
    const QJsonObject object = value.toObject();
    Record record;
    for (const Key<Record>& key : keys) {
        const QJsonValue field = object.value(key.name);
        if (!field.isString())
            return std::nullopt;
        record.*key.member = field.toString();
    }
    return record;
}

} // namespace

std::optional<QString> requiredField(const Form& form, QStringView name, QString* missing) {
    std::optional<QString> value = form.value(name);
    if (!value)
        *missing = name.toString();
    return value;
}

// The record type is named because it cannot be deduced from an array passed as a span.
std::optional<TestRecord> testFromForm(const Form& form, QString* missing) {
    return fromForm<TestRecord>(form, testFormFields, missing);
}

std::optional<QuestionRecord> questionFromForm(const Form& form, QString* missing) {
    return fromForm<QuestionRecord>(form, questionKeys, missing);
}

QByteArray testsToJson(const QList<TestRecord>& tests) {
    return toJson<TestRecord>(tests, testAnswerKeys);
}

QByteArray questionsToJson(const QList<QuestionRecord>& questions) {
    return toJson<QuestionRecord>(questions, questionKeys);
}

QByteArray gradesToJson(const QList<GradeRow>& grades) {
    return toJson<GradeRow>(grades, gradeKeys);
}

QByteArray testWithQuestionsToJson(const TestRecord& test, const QList<QuestionRecord>& questions) {
    // The one test's array without its brackets is the object.
    return "{\"test\":" + testsToJson({test}).chopped(1).mid(1) +
           ",\"questions\":" + questionsToJson(questions) + '}';
}

// Both targets are written only after everything has been read, so false leaves them as they were.
bool testWithQuestionsFromJson(const QByteArray& json, TestRecord* test,
                               QList<QuestionRecord>* questions) {
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const std::optional<TestRecord> readTest =
        fromJson<TestRecord>(object.value(u"test"_s), testAnswerKeys);
    // Without the array check, a missing questions key would read as a test that has none.
    if (!readTest || !object.value(u"questions"_s).isArray())
        return false;
    QList<QuestionRecord> readQuestions;
    for (const QJsonValue& element : object.value(u"questions"_s).toArray()) {
        std::optional<QuestionRecord> question = fromJson<QuestionRecord>(element, questionKeys);
        if (!question)
            return false;
        readQuestions.append(std::move(*question));
    }
    *test = *readTest;
    *questions = std::move(readQuestions);
    return true;
}
