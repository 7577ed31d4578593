#include "answer_records.h"

#include "errors.h"
#include "json_answer.h"
#include "json_reader.h"
#include "memory_trim.h"
#include "record_fields.h"
#include "wire_keys.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <array>
#include <string_view>

using namespace Qt::StringLiterals;
using simdjson::dom::element;

namespace {

constexpr std::string_view keyView(QLatin1StringView key) {
    return {key.data(), std::size_t(key.size())};
}

// One QString per distinct text of an answer: authors, classes, scores and test names repeat
// over thousands of rows. The keys point into the parsed document, which outlives this.
class SharedTexts final {
public:
    QString operator()(std::string_view utf8) {
        const QByteArrayView key(utf8.data(), qsizetype(utf8.size()));
        if (const auto it = m_texts.constFind(key); it != m_texts.cend())
            return *it;
        QString text = QString::fromUtf8(key);
        m_texts.insert(key, text);
        return text;
    }

private:
    QHash<QByteArrayView, QString> m_texts;
};

QString ownText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A key as Qt's reader reads it, which the client's rules follow: it converts each key as
// QString::fromUtf8 does, dropping one byte order mark at its start.
std::string_view keyAsQtReadsIt(std::string_view key) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    return key.starts_with(byteOrderMark) ? key.substr(byteOrderMark.size()) : key;
}

// The values under `keys` in one walk over the object's fields; a key given twice keeps its
// last value, as Qt's reader does. Unset elements stand for missing keys.
template <std::size_t N>
std::optional<std::array<element, N>>
fieldsOf(element value, const std::array<std::string_view, N>& keys, std::array<bool, N>& found) {
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    std::array<element, N> values;
    for (const simdjson::dom::key_value_pair field : object) {
        const std::string_view key = keyAsQtReadsIt(field.key);
        for (std::size_t i = 0; i < N; ++i) {
            if (key == keys[i]) {
                values[i] = field.value;
                found[i] = true;
                break;
            }
        }
    }
    return values;
}

template <std::size_t N>
std::array<std::string_view, N> requireStrings(element value,
                                               const std::array<std::string_view, N>& keys) {
    std::array<bool, N> found{};
    const auto values = fieldsOf(value, keys, found);
    if (!values)
        throw RecordError("element is not a JSON object");
    std::array<std::string_view, N> texts;
    for (std::size_t i = 0; i < N; ++i) {
        if (!found[i])
            throw RecordError("key \"" + std::string(keys[i]) + "\" is missing");
        if ((*values)[i].get_string().get(texts[i]) != simdjson::SUCCESS)
            throw RecordError("key \"" + std::string(keys[i]) + "\" is not a string");
    }
    return texts;
}

template <typename Record, std::size_t N>
constexpr std::array<std::string_view, N> keysOf(const RecordField<Record> (&fields)[N]) {
    std::array<std::string_view, N> keys;
    for (std::size_t i = 0; i < N; ++i)
        keys[i] = keyView(fields[i].key);
    return keys;
}

constexpr auto testKeys = keysOf(testAnswerFields);
constexpr auto questionKeys = keysOf(questionAnswerFields);

constexpr std::array<std::string_view, 4> gradeKeys{
    keyView(wire::user),
    keyView(wire::classNumber),
    keyView(wire::testName),
    keyView(wire::grade),
};

Test makeTest(element value, SharedTexts& shared) {
    const auto texts = requireStrings(value, testKeys);
    Test test;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        QString Test::*member = testAnswerFields[i].member;
        // Each test has a table of its own and mostly a name of its own: those are never shared.
        const bool own = member == &Test::testName || member == &Test::tableName;
        test.*member = own ? ownText(texts[i]) : shared(texts[i]);
    }
    return test;
}

Question makeQuestion(element value, SharedTexts& shared) {
    const auto texts = requireStrings(value, questionKeys);
    NewQuestion fields;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        QString NewQuestion::*member = questionAnswerFields[i].member;
        // Types and scores repeat through an answer; texts and lists are mostly a question's own.
        const bool own = member != &NewQuestion::type && member != &NewQuestion::score;
        fields.*member = own ? ownText(texts[i]) : shared(texts[i]);
    }
    return Question{
        .type = std::move(fields.type),
        .question = std::move(fields.question),
        .score = std::move(fields.score),
        .answers = splitListText(fields.answers),
        .correctAnswer = splitListText(fields.correctAnswer),
        .comparable = splitListText(fields.comparable),
        .comparableTo = splitListText(fields.comparableTo),
    };
}

// gradeRowTexts' rules over a simdjson element: a missing or null value reads "0", any other
// value that is not a string leaves the row without a card.
std::optional<GradeRowTexts> makeGradeRow(element value, SharedTexts& shared) {
    std::array<bool, 4> found{};
    const auto values = fieldsOf(value, gradeKeys, found);
    if (!values)
        return std::nullopt;
    std::array<QString, 4> texts;
    for (std::size_t i = 0; i < 4; ++i) {
        std::string_view text;
        if (!found[i] || (*values)[i].is_null())
            texts[i] = shared("0");
        else if ((*values)[i].get_string().get(text) == simdjson::SUCCESS)
            texts[i] = shared(text);
        else
            return std::nullopt;
    }
    return GradeRowTexts{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]),
                         std::move(texts[3])};
}

std::exception_ptr notAnArray() {
    return std::make_exception_ptr(DecodeError("answer is not a JSON array"));
}

RecordError atElement(qsizetype index, const RecordError& error) {
    return RecordError("element " + std::to_string(index) + ": " + error.what());
}

// Room for `count` records, on huge pages when the list is large (see adviseHugePages).
template <typename Record> void reserveRecords(QList<Record>& records, qsizetype count) {
    records.reserve(count);
    if (std::size_t(count) * sizeof(Record) >= largeBlockBytes)
        adviseHugePages(records.data(), std::size_t(count) * sizeof(Record));
}

// Appends a record per element in array order; a bad element ends the walk.
template <typename Record>
RecordList<Record> recordsOf(element root, Record (*make)(element, SharedTexts&)) {
    RecordList<Record> list;
    simdjson::dom::array array;
    if (root.get_array().get(array) != simdjson::SUCCESS) {
        list.failure = notAnArray();
        return list;
    }
    SharedTexts shared;
    reserveRecords(list.records, qsizetype(array.size()));
    qsizetype index = 0;
    for (const element value : array) {
        try {
            list.records.append(make(value, shared));
        } catch (const RecordError& error) {
            list.failure = std::make_exception_ptr(atElement(index, error));
            break;
        }
        ++index;
    }
    return list;
}

// The same walk over Qt's document, for the answers simdjson leaves to Qt's reader.
template <typename Record>
RecordList<Record> recordsOf(const QJsonValue& root, Record (*make)(const QJsonValue&)) {
    RecordList<Record> list;
    if (!root.isArray()) {
        list.failure = notAnArray();
        return list;
    }
    const QJsonArray array = root.toArray();
    list.records.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        try {
            list.records.append(make(array.at(index)));
        } catch (const RecordError& error) {
            list.failure = std::make_exception_ptr(atElement(index, error));
            break;
        }
    }
    return list;
}

QList<GradeRowTexts> gradeRowsOf(element root) {
    simdjson::dom::array array;
    if (root.get_array().get(array) != simdjson::SUCCESS)
        std::rethrow_exception(notAnArray());
    SharedTexts shared;
    QList<GradeRowTexts> rows;
    reserveRecords(rows, qsizetype(array.size()));
    for (const element value : array) {
        if (auto row = makeGradeRow(value, shared))
            rows.append(std::move(*row));
    }
    return rows;
}

QList<GradeRowTexts> gradeRowsOf(const QJsonValue& root) {
    if (!root.isArray())
        std::rethrow_exception(notAnArray());
    QList<GradeRowTexts> rows;
    for (const QJsonValue& value : root.toArray()) {
        if (auto row = gradeRowTexts(value))
            rows.append(std::move(*row));
    }
    return rows;
}

// The charset step, then simdjson (or Qt's reader where simdjson refuses what JSON allows). The
// body goes as soon as its text exists, the text once parsed, the document with the records made.
template <typename Result, typename FromSimdjson, typename FromQt>
Result readAnswer(const std::optional<QByteArray>& contentType, QByteArray body,
                  FromSimdjson fromSimdjson, FromQt fromQt) {
    const qsizetype bytes = body.size();
    QByteArray text = answerText(contentType, body);
    body = QByteArray();
    std::optional<Result> result;
    {
        simdjson::dom::parser parser;
        if (const std::optional<element> root = readJson(parser, text)) {
            text = QByteArray();
            result.emplace(fromSimdjson(*root));
        }
    }
    if (!result)
        result.emplace(fromQt(readQtJson(text)));
    if constexpr (requires { result->answerBytes; })
        result->answerBytes = bytes;
    if (bytes >= wire::largeAnswerBytes)
        trimFreedMemory();
    return std::move(*result);
}

} // namespace

TestList readTestList(const std::optional<QByteArray>& contentType, QByteArray body) {
    return readAnswer<TestList>(
        contentType, std::move(body), [](element root) { return recordsOf(root, makeTest); },
        [](const QJsonValue& root) { return recordsOf(root, testFromJson); });
}

QuestionList readQuestionList(const std::optional<QByteArray>& contentType, QByteArray body) {
    return readAnswer<QuestionList>(
        contentType, std::move(body), [](element root) { return recordsOf(root, makeQuestion); },
        [](const QJsonValue& root) { return recordsOf(root, questionFromJson); });
}

QList<GradeRowTexts> readGradeRows(const std::optional<QByteArray>& contentType, QByteArray body) {
    return readAnswer<QList<GradeRowTexts>>(
        contentType, std::move(body), [](element root) { return gradeRowsOf(root); },
        [](const QJsonValue& root) { return gradeRowsOf(root); });
}
