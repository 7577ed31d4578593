// Moodle XML read with QXmlStreamReader into questions, and written with QXmlStreamWriter.
#include "moodle_xml.h"

#include "exact_number.h"
#include "list_items.h"
#include "markup_text.h"
#include "question_types.h"
#include "xml_guard.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The most points a question may give; a larger number is a mistake, and a cast of one past
// the integers' range has no value.
constexpr double scoreLimit = 1e6;

// Starts the XML comment that carries a matching's comparableTo list. writeQuestion writes it and
// MoodleReader::matching looks for it, so both depend on this exact text.
const QString comparableToComment = u"zachet-comparable-to:"_s;

// One element of a question, its text and its children; the bytes of files are not kept.
struct Node {
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    QList<Node> children;

    // Looks at direct children only and returns the first of that name. The pointer leads into
    // `children` and holds only while that list is unchanged.
    const Node* child(QStringView childName) const {
        for (const Node& node : children) {
            if (node.name == childName)
                return &node;
        }
        return nullptr;
    }
    QList<const Node*> all(QStringView childName) const {
        QList<const Node*> found;
        for (const Node& node : children) {
            if (node.name == childName)
                found.append(&node);
        }
        return found;
    }
    // Handles both shapes of a value: the text of a <text> element inside the named child, or else
    // the child's own text, as in <defaultgrade>1</defaultgrade>. A missing child gives an empty
    // text, the same as an empty one.
    QString childText(QStringView childName) const {
        const Node* node = child(childName);
        const Node* text = node ? node->child(u"text") : nullptr;
        return text ? text->text : node ? node->text : QString();
    }
};

// At the start of an element; ends past its end. Comments go to `comments`.
bool readNode(QXmlStreamReader& xml, Node& node, QStringList& comments) {
    node.name = xml.name().toString();
    node.attributes = xml.attributes();
    // The content of a file is skipped, but its attributes stay, since warnOfPictures needs the
    // name.
    const bool file = node.name == u"file";
    while (nextSafeToken(xml)) {
        // A nested element's end is consumed by the recursive call below, so an end seen here
        // closes this node.
        if (xml.isEndElement())
            return true;
        // One element's text can arrive in several pieces, for instance around a comment or a
        // CDATA section, so it is appended.
        if (xml.isCharacters() && !file)
            node.text += xml.text();
        else if (xml.isComment())
            comments.append(xml.text().toString().trimmed());
        else if (xml.isStartElement()) {
            node.children.append(Node{});
            // The call fills the child's own list and not this one, so the reference to last()
            // stays valid throughout.
            if (!readNode(xml, node.children.last(), comments))
                return false;
        }
    }
    // The tokens ran out before this element's end. The node is incomplete, and the callers give
    // up as well.
    return false;
}

// A text element's content as plain text, by its format.
QString plainOf(const Node& owner) {
    // The format attribute sits on the owner, while the text is usually in a <text> child. A
    // format that is missing or not listed here is treated as plain text, so its tags would stay
    // visible.
    const Node* text = owner.child(u"text");
    const QString raw = text ? text->text : owner.text;
    const QStringView format = owner.attributes.value(u"format"_s);
    const TextMarkup markup = format == u"html" || format == u"moodle_auto_format"
                                  ? TextMarkup::Html
                              : format == u"markdown" ? TextMarkup::Markdown
                                                      : TextMarkup::Plain;
    return plainTextOf(raw, markup);
}

// Turns question nodes into drafts, one read() call for each. The method for a question's type
// fills m_draft and returns nothing on success, or the reason for refusing it. An accepted draft
// goes to the questions and a reason goes to the problems. The default score and the output are
// held by reference and must outlive the reader.
class MoodleReader {
public:
    MoodleReader(const QString& defaultScore, ReadQuestions& out)
        : m_defaultScore(defaultScore)
        , m_out(out) {}

    void read(const Node& question, int line, const QStringList& comments) {
        m_line = line;
        // Starts afresh, so that fields and warnings of a refused question cannot reach the next
        // one.
        m_draft = DraftQuestion{};
        m_draft.line = line;
        const QString type = question.attributes.value(u"type"_s).toString();
        // A category entry only groups questions, so it is neither a question nor a problem.
        if (type == u"category"_s)
            return;
        const std::optional<QString> refused = readQuestion(question, type, comments);
        // Warnings live in the draft, so those of a refused question go with it and only the
        // reason is reported.
        if (refused)
            return m_out.problems.append({line, *refused});
        m_out.questions.append(m_draft);
    }

private:
    std::optional<QString> readQuestion(const Node& question, const QString& type,
                                        const QStringList& comments) {
        if (type == u"description"_s)
            return u"описание (не вопрос) не переносится"_s;
        if (type == u"essay"_s)
            return u"эссе не переносится: вопросу нужен верный ответ, например «Короткий ответ»"_s;
        NewQuestion& fields = m_draft.fields;
        const Node* text = question.child(u"questiontext");
        fields.question = text ? plainOf(*text) : QString();
        if (fields.question.isEmpty())
            return u"нет текста вопроса"_s;
        if (text)
            warnOfPictures(*text);
        const QString grade = question.childText(u"defaultgrade").trimmed();
        // Comes before scoreOf, which would also refuse such a number but give the wrong reason,
        // that it is not whole. Text that is no number counts as 0 here and is left for scoreOf to
        // judge.
        if (numberOf(grade).value_or(0) > scoreLimit)
            return u"балл «%1» больше %2: так много баллов за вопрос не бывает"_s.arg(grade).arg(
                scoreLimit, 0, 'f', 0);
        if (const std::optional<QString> score = scoreOf(grade))
            fields.score = *score;
        else
            return u"балл «%1» не целый: Moodle даёт дробные баллы, здесь они целые"_s.arg(grade);
        if (type == u"multichoice"_s)
            return choice(question);
        if (type == u"truefalse"_s)
            return trueFalse(question);
        if (type == u"shortanswer"_s)
            return shortAnswer(question);
        if (type == u"numerical"_s)
            return numerical(question);
        if (type == u"matching"_s)
            return matching(question, comments);
        return u"тип вопроса Moodle «%1» не переносится: переносятся «множественный выбор», "
               u"«верно/неверно», «короткий ответ», «числовой» (точное число) и "
               u"«на соответствие»"_s.arg(type);
    }

    std::optional<QString> scoreOf(const QString& grade) const {
        if (grade.trimmed().isEmpty())
            return m_defaultScore;
        // A value of 2.0 survives the round trip through the integer and gives "2"; 0.5 is cut to
        // 0, differs, and is refused. Negative numbers are refused by the range check.
        const std::optional<double> value = numberOf(grade);
        // Compared before the cast, so that NaN and a double past the integers' range (which
        // have no integer) never reach it.
        if (!value || !(*value >= 0 && *value <= scoreLimit) || *value != double(qint64(*value)))
            return std::nullopt;
        return QString::number(qint64(*value));
    }

    void warnOfPictures(const Node& text) {
        // Captures the file name after the placeholder, up to a quote, a question mark or an angle
        // bracket.
        static const QRegularExpression plugin(u"@@PLUGINFILE@@/([^\"'?<>]+)"_s);
        QStringList names;
        for (const QRegularExpressionMatch& match : plugin.globalMatch(text.childText(u"text")))
            names.append(match.captured(1));
        // An attached file that the text does not mention is warned of too; one whose name was
        // already found in the text is not added again.
        for (const Node* file : text.all(u"file")) {
            const QString name = file->attributes.value(u"name"_s).toString();
            if (!names.contains(name))
                names.append(name);
        }
        for (const QString& name : std::as_const(names))
            m_draft.warnings.append(
                {m_line, u"рисунок «%1» не переносится: он пропущен"_s.arg(name)});
    }

    // Adds the value to the list, or returns why it cannot be there. Empty values and values
    // holding the separator are refused, so the joined list splits back into the same items.
    std::optional<QString> item(const QString& value, QStringList& into) const {
        if (value.isEmpty())
            return u"пустой вариант ответа"_s;
        if (std::optional<QString> reason = splitItemReason(value))
            return reason;
        into.append(value);
        return std::nullopt;
    }

    std::optional<QString> choice(const Node& question) {
        QStringList options;
        QStringList right;
        for (const Node* answer : question.all(u"answer")) {
            if (std::optional<QString> reason = item(plainOf(*answer), options))
                return reason;
            // Any positive share makes an option right, 50 and 100 alike, because only the set of
            // right options is kept and not their weights. item() has just appended this answer,
            // so options.last() is its text.
            if (numberOf(answer->attributes.value(u"fraction"_s).toString()).value_or(0) > 0)
                right.append(options.last());
        }
        if (right.isEmpty())
            return u"нет верного ответа: ни у одного варианта нет положительной оценки"_s;
        m_draft.fields.type = typeCode(QuestionKind::Choice);
        m_draft.fields.answers = options.join(listSeparator);
        m_draft.fields.correctAnswer = right.join(listSeparator);
        return std::nullopt;
    }

    std::optional<QString> trueFalse(const Node& question) {
        bool isTrue = true;
        for (const Node* answer : question.all(u"answer")) {
            // The answer with a positive fraction says which statement holds. Its text is compared
            // with "true" without regard to case, and any other text means Неверно.
            if (numberOf(answer->attributes.value(u"fraction"_s).toString()).value_or(0) > 0)
                isTrue = answer->childText(u"text").trimmed().toLower() == u"true"_s;
        }
        m_draft.fields.type = typeCode(QuestionKind::Choice);
        // Must be joined with the same comma and space as listSeparator, and its items must match
        // the words used for correctAnswer below.
        m_draft.fields.answers = u"Верно, Неверно"_s;
        m_draft.fields.correctAnswer = isTrue ? u"Верно"_s : u"Неверно"_s;
        return std::nullopt;
    }

    std::optional<QString> shortAnswer(const Node& question) {
        QStringList accepted;
        for (const Node* answer : question.all(u"answer")) {
            const double fraction =
                numberOf(answer->attributes.value(u"fraction"_s).toString()).value_or(0);
            // Answers without credit are passed over before their text is examined, so a wrong
            // answer that could not be a list item does not refuse the question.
            if (fraction <= 0)
                continue;
            const QString value = plainOf(*answer);
            // Only full credit can be carried over: an answer worth 50 refuses the whole question
            // rather than becoming fully right.
            if (fraction < 100)
                return u"частичная оценка %1 % у ответа «%2» не переносится: ответ "
                       u"засчитывается целиком или не засчитывается"_s.arg(fraction)
                           .arg(value);
            if (std::optional<QString> reason = item(value, accepted))
                return reason;
        }
        if (accepted.isEmpty())
            return u"нет верного ответа с оценкой 100 %"_s;
        m_draft.fields.type = typeCode(QuestionKind::FreeAnswer);
        m_draft.fields.correctAnswer = accepted.join(listSeparator);
        return std::nullopt;
    }

    std::optional<QString> numerical(const Node& question) {
        QStringList numbers;
        for (const Node* answer : question.all(u"answer")) {
            const double fraction =
                numberOf(answer->attributes.value(u"fraction"_s).toString()).value_or(0);
            if (fraction <= 0)
                continue;
            const QString value = answer->childText(u"text").trimmed();
            if (fraction < 100)
                return u"частичная оценка %1 % у ответа «%2» не переносится"_s.arg(fraction).arg(
                    value);
            // A missing, empty or zero tolerance means an exact match and passes; any other number
            // refuses the question.
            if (numberOf(answer->childText(u"tolerance")).value_or(0) != 0)
                return u"допуск ±%1 у ответа «%2» не переносится: ответ сверяется точно"_s.arg(
                    answer->childText(u"tolerance").trimmed(), value);
            // Checked before bothWays, so that only text which reads as a number is handed to it.
            if (!numberOf(value))
                return u"«%1» не число"_s.arg(value);
            for (const QString& way : bothWays(value)) {
                // Two answers can lead to the same text, and it is listed once.
                if (!numbers.contains(way))
                    numbers.append(way);
            }
        }
        if (numbers.isEmpty())
            return u"нет верного ответа с оценкой 100 %"_s;
        m_draft.fields.type = typeCode(QuestionKind::FreeAnswer);
        m_draft.fields.correctAnswer = numbers.join(listSeparator);
        return std::nullopt;
    }

    std::optional<QString> matching(const Node& question, const QStringList& comments) {
        QStringList left;
        QStringList right;
        for (const Node* pair : question.all(u"subquestion")) {
            // plainOf reads the subquestion's own <text>, the left side; the right side lies in
            // its <answer> child.
            const QString from = plainOf(*pair);
            const Node* answer = pair->child(u"answer");
            const QString to = answer ? plainOf(*answer) : QString();
            // A pair without a left side only offers an extra choice on the right, which has no
            // place in lists of equal length. An empty right side is refused by item() below.
            if (from.isEmpty())
                return u"лишний ответ без пары (отвлекающий) не переносится"_s;
            if (std::optional<QString> reason = item(from, left))
                return reason;
            if (std::optional<QString> reason = item(to, right))
                return reason;
        }
        if (left.isEmpty())
            return u"у сопоставления нет пар"_s;
        NewQuestion& fields = m_draft.fields;
        fields.type = typeCode(QuestionKind::Matching);
        fields.comparable = left.join(listSeparator);
        fields.correctAnswer = right.join(listSeparator);
        // Without the special comment the right-hand list is shown in the order of the correct
        // answer. If several such comments are present, the last one wins.
        fields.comparableTo = fields.correctAnswer;
        for (const QString& comment : comments) {
            // readNode has trimmed the comments, so the space that writeQuestion puts before the
            // marker does not spoil this match.
            if (comment.startsWith(comparableToComment))
                fields.comparableTo = comment.sliced(comparableToComment.size()).trimmed();
        }
        return std::nullopt;
    }

    const QString& m_defaultScore;
    ReadQuestions& m_out;
    DraftQuestion m_draft;
    int m_line = 0;
};

// The plain_text format makes plainOf take the text literally when it is read back, so characters
// such as < or * are not treated as markup.
void writeText(QXmlStreamWriter& xml, const QString& element, const QString& text) {
    xml.writeStartElement(element);
    xml.writeAttribute(u"format"_s, u"plain_text"_s);
    xml.writeTextElement(u"text"_s, text);
    xml.writeEndElement();
}

void writeAnswer(QXmlStreamWriter& xml, const QString& fraction, const QString& text) {
    xml.writeStartElement(u"answer"_s);
    xml.writeAttribute(u"fraction"_s, fraction);
    xml.writeAttribute(u"format"_s, u"plain_text"_s);
    xml.writeTextElement(u"text"_s, text);
    xml.writeEndElement();
}

// A question in Moodle's terms, or why it is left out.
std::optional<QString> writeQuestion(QXmlStreamWriter& xml, const NewQuestion& question) {
    // Looked up before anything is written, so a question of an unknown type leaves no trace in
    // the XML.
    const QuestionType* type = questionTypeOf(question.type);
    if (!type)
        return u"тип «%1» в Moodle XML не записывается"_s.arg(question.type);
    const QStringList correct = splitListText(question.correctAnswer);
    // Indexed by the number of the QuestionKind, so the order must follow the enum: free answer,
    // choice, matching. A new kind needs an entry here and a case in the switch below.
    static const char* const names[] = {"shortanswer", "multichoice", "matching"};
    xml.writeStartElement(u"question"_s);
    xml.writeAttribute(u"type"_s, QString::fromLatin1(names[int(type->kind)]));
    // Written only when the shown order differs from the correct one, since the reader falls back
    // to the correct answer without it.
    if (type->kind == QuestionKind::Matching && question.comparableTo != question.correctAnswer)
        xml.writeComment(u" "_s + comparableToComment + u' ' + question.comparableTo + u' ');
    xml.writeStartElement(u"name"_s);
    // The name is a short label: the first line of the question, cut to 200 characters. The full
    // text follows in questiontext.
    xml.writeTextElement(u"text"_s, question.question.section(u'\n', 0, 0).left(200));
    xml.writeEndElement();
    writeText(xml, u"questiontext"_s, question.question);
    xml.writeTextElement(u"defaultgrade"_s, question.score);
    switch (type->kind) {
    case QuestionKind::FreeAnswer:
        for (const QString& answer : correct)
            writeAnswer(xml, u"100"_s, answer);
        break;
    case QuestionKind::Choice: {
        const QStringList options = splitListText(question.answers);
        // Counts the options that are right rather than the entries of `correct`, so an entry that
        // matches no option does not change the shares.
        const qsizetype right = std::ranges::count_if(
            options, [&](const QString& option) { return correct.contains(option); });
        xml.writeTextElement(u"single"_s, right == 1 ? u"true"_s : u"false"_s);
        xml.writeTextElement(u"shuffleanswers"_s, u"1"_s);
        for (const QString& option : options) {
            const bool isRight = correct.contains(option);
            // With one right option a wrong one simply earns 0. With several right options each
            // gets a share, and a wrong one takes off 100, so that ticking everything does not
            // pay. Both 0 and -100 read back as wrong in choice().
            writeAnswer(xml,
                        isRight      ? creditShare(right)
                        : right == 1 ? u"0"_s
                                     : u"-100"_s,
                        option);
        }
        break;
    }
    case QuestionKind::Matching: {
        const QStringList left = splitListText(question.comparable);
        if (left.size() != correct.size()) {
            xml.writeEndElement();
            return u"у сопоставления неравное число пунктов слева и в верной "
                   u"последовательности"_s;
        }
        // The sizes are equal from here on, so at(i) is in range for both lists, and the i-th left
        // item is paired with the i-th correct one.
        for (qsizetype i = 0; i < left.size(); ++i) {
            xml.writeStartElement(u"subquestion"_s);
            xml.writeAttribute(u"format"_s, u"plain_text"_s);
            xml.writeTextElement(u"text"_s, left.at(i));
            xml.writeStartElement(u"answer"_s);
            xml.writeTextElement(u"text"_s, correct.at(i));
            xml.writeEndElement();
            xml.writeEndElement();
        }
        break;
    }
    }
    xml.writeEndElement();
    return std::nullopt;
}

} // namespace

// Reads the file question by question. A question that cannot be carried over becomes a problem
// with its line while the others are kept; a file that cannot be read as a whole gives no
// questions and a single problem.
ReadQuestions readMoodleXml(const QByteArray& bytes, const QString& defaultScore) {
    ReadQuestions out;
    out.place = ProblemPlace::Line;
    MoodleReader reader(defaultScore, out);
    QXmlStreamReader xml(bytes);
    bool quiz = false;
    while (nextSafeToken(xml)) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"quiz") {
            // Questions count only once <quiz> has been seen. readNode consumes a question to its
            // end, so this loop never meets the elements inside one.
            quiz = true;
        } else if (xml.name() == u"question" && quiz) {
            // Taken before readNode, which moves the reader on to the end of the question.
            const int line = int(xml.lineNumber());
            Node question;
            QStringList comments;
            // The loop can stop here because an XML error is reported below.
            if (!readNode(xml, question, comments))
                break;
            reader.read(question, line, comments);
        }
    }
    if (xml.hasError() || !quiz) {
        out.questions.clear();
        out.problems = {{0, xml.hasError()
                                ? u"Файл не читается как Moodle XML: ошибка в строке %1 (%2)."_s
                                      .arg(xml.lineNumber())
                                      .arg(xml.errorString())
                                : u"Файл не читается как Moodle XML: нет элемента <quiz>."_s}};
    }
    return out;
}

MoodleXml writeMoodleXml(const QString& testName, const QList<NewQuestion>& questions) {
    return writeMoodleXml(QList<MoodleCategory>{{testName, questions}});
}

MoodleXml writeMoodleXml(const QList<MoodleCategory>& categories) {
    MoodleXml out;
    // The writer puts its output straight into out.xml, so `out` is declared first and outlives
    // it.
    QXmlStreamWriter xml(&out.xml);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(u"quiz"_s);
    for (const MoodleCategory& category : categories) {
        // Moodle files the questions that follow a category entry under that category, so the
        // entry must precede them. On reading, MoodleReader::read passes over it.
        xml.writeStartElement(u"question"_s);
        xml.writeAttribute(u"type"_s, u"category"_s);
        xml.writeStartElement(u"category"_s);
        xml.writeTextElement(u"text"_s, u"$course$/"_s + category.name);
        xml.writeEndElement();
        xml.writeEndElement();
        for (const NewQuestion& question : category.questions) {
            // A refusal is recorded with the question's text, and writing goes on with the next
            // question.
            if (std::optional<QString> reason = writeQuestion(xml, question))
                out.skipped.append({question.question, *reason});
        }
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}
