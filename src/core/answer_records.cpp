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
#include <cstring>
#include <string_view>
#include <type_traits>

using namespace Qt::StringLiterals;
using simdjson::dom::element;

namespace {

// How much of a large grades answer's text is parsed at a time.
constexpr qsizetype gradeBatchBytes = qsizetype(8) * 1024 * 1024;

constexpr std::string_view keyView(QLatin1StringView key) {
    return {key.data(), std::size_t(key.size())};
}

// One QString per distinct text of an answer: authors, classes, scores and test names repeat
// over thousands of rows. It keeps a copy of each distinct text's bytes, so that it serves the
// batches of one answer, each parsed into a document of its own, as well as a whole one.
class SharedTexts final {
public:
    QString operator()(std::string_view utf8) {
        // A lookup wraps the bytes without copying them; only a new text is copied.
        const QByteArray key = QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size()));
        if (const auto it = m_texts.constFind(key); it != m_texts.cend())
            return *it;
        QString text = QString::fromUtf8(key);
        m_texts.insert(QByteArray(utf8.data(), qsizetype(utf8.size())), text);
        return text;
    }

private:
    QHash<QByteArray, QString> m_texts;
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

void appendGradeRows(simdjson::dom::array array, SharedTexts& shared, QList<GradeRowTexts>& rows) {
    for (const element value : array) {
        if (auto row = makeGradeRow(value, shared))
            rows.append(std::move(*row));
    }
}

QList<GradeRowTexts> gradeRowsOf(element root) {
    simdjson::dom::array array;
    if (root.get_array().get(array) != simdjson::SUCCESS)
        std::rethrow_exception(notAnArray());
    SharedTexts shared;
    QList<GradeRowTexts> rows;
    reserveRecords(rows, qsizetype(array.size()));
    appendGradeRows(array, shared, rows);
    return rows;
}

constexpr bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Cuts the top-level array of `text` into runs of whole elements of about `batchBytes` each and
// hands each run to `batch` (offsets of its first byte and one past its last), in order; the
// strings and the nesting alone are followed, the elements themselves are left to the parser.
// False when the text is not an array of that shape (nothing between two commas, anything after
// the closing bracket, no closing bracket), or when `batch` says so.
template <typename Batch>
bool forEachBatch(std::string_view text, std::size_t batchBytes, Batch&& batch) {
    const std::size_t end = text.size();
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < end && isJsonSpace(text[i]))
            ++i;
    };
    skipSpace();
    if (i == end || text[i] != '[')
        return false;
    ++i;
    skipSpace();
    if (i < end && text[i] == ']') {
        ++i;
        skipSpace();
        return i == end;
    }
    std::size_t first = i;       // of the run not yet handed over
    bool elementHasText = false; // anything but space since the last comma
    int depth = 0;
    for (; i < end; ++i) {
        const char c = text[i];
        if (!isJsonSpace(c) && depth == 0)
            elementHasText = elementHasText || (c != ',' && c != ']');
        switch (c) {
        case '"': {
            // To the closing quote: the next quote not escaped, that is not after an odd run of
            // backslashes. memchr, as most of an answer's bytes are inside its strings.
            std::size_t close = i;
            for (;;) {
                const void* quote = std::memchr(text.data() + close + 1, '"', end - close - 1);
                if (!quote)
                    return false;
                close = std::size_t(static_cast<const char*>(quote) - text.data());
                std::size_t backslashes = 0;
                while (text[close - 1 - backslashes] == '\\') // stops at the opening quote
                    ++backslashes;
                if (backslashes % 2 == 0)
                    break;
            }
            i = close;
            break;
        }
        case '[':
        case '{':
            ++depth;
            break;
        case '}':
            if (depth == 0)
                return false;
            --depth;
            break;
        case ']':
            if (depth > 0) {
                --depth;
                break;
            }
            if (!elementHasText || !batch(first, i))
                return false;
            ++i;
            skipSpace();
            return i == end;
        case ',':
            if (depth > 0)
                break;
            if (!elementHasText)
                return false;
            elementHasText = false;
            if (i - first >= batchBytes) {
                if (!batch(first, i))
                    return false;
                first = i + 1;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

// The grade rows of a large answer's text a batch of elements at a time, each batch parsed into
// one reused document: the parser then holds a batch's structure, not the whole answer's, beside
// the rows being made. None where the whole-document reading must give the verdict: the text not
// an array of whole elements, or a batch simdjson does not read.
std::optional<QList<GradeRowTexts>> gradeRowsInBatches(const QByteArray& text,
                                                       qsizetype batchBytes) {
    const std::string_view whole(text.constData(), std::size_t(text.size()));
    simdjson::dom::parser parser;
    SharedTexts shared;
    QList<GradeRowTexts> rows;
    QByteArray piece;
    const bool read =
        forEachBatch(whole, std::size_t(batchBytes), [&](std::size_t first, std::size_t last) {
            piece.clear();
            piece.reserve(qsizetype(last - first) + 2 + qsizetype(simdjson::SIMDJSON_PADDING));
            piece.append('[').append(text.constData() + first, qsizetype(last - first)).append(']');
            std::optional<element> root;
            try {
                root = readJson(parser, piece);
            } catch (const DecodeError&) {
                return false;
            }
            simdjson::dom::array array;
            if (!root || root->get_array().get(array) != simdjson::SUCCESS)
                return false;
            if (rows.isEmpty() && last > first) {
                // Room for as many rows as the first batch promises for the whole text; what is not
                // filled is never touched.
                const double perByte = double(array.size()) / double(last - first);
                reserveRecords(rows, qsizetype(perByte * double(whole.size()) * 1.1) + 16);
            }
            appendGradeRows(array, shared, rows);
            return true;
        });
    if (!read)
        return std::nullopt;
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
template <typename Result, typename FromSimdjson, typename FromQt,
          typename InBatches = std::nullptr_t>
Result readAnswer(const std::optional<QByteArray>& contentType, QByteArray body,
                  FromSimdjson fromSimdjson, FromQt fromQt, InBatches inBatches = nullptr) {
    const qsizetype bytes = body.size();
    QByteArray text = answerText(contentType, body);
    body = QByteArray();
    std::optional<Result> result;
    if constexpr (!std::is_null_pointer_v<InBatches>) {
        if (text.size() >= wire::largeAnswerBytes)
            result = inBatches(text);
    }
    if (!result) {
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
        [](const QJsonValue& root) { return gradeRowsOf(root); },
        [](const QByteArray& text) { return gradeRowsInBatches(text, gradeBatchBytes); });
}

std::optional<QList<GradeRowTexts>>
readGradeRowsInBatches(const std::optional<QByteArray>& contentType, const QByteArray& body,
                       qsizetype batchBytes) {
    return gradeRowsInBatches(answerText(contentType, body), batchBytes);
}
