// A document's paragraphs and tables to questions, by the conventions teachers write them in.
#include "document_questions.h"

#include "list_items.h"
#include "question_table.h"
#include "question_types.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The letters of options as Word numbers them, Russian and Latin.
const QString russianLetters = u"абвгдежзиклмнопрстуфхцчшщэюя"_s;
// namedOptions looks up an option's position in both strings, so the order matters: index 2 is «в»
// or «c». The Russian row has no «й», so «к» comes right after «и».
const QString latinLetters = u"abcdefghijklmnopqrstuvwxyz"_s;

// An empty letter means that a list supplied the numbering, and the option is then named by its
// position.
struct Option {
    QString text;
    bool marked = false;
    QString letter; // as written before it, if it was
};

// One question as its paragraphs are read.
struct Draft {
    // The opening paragraph's number, used for problems found only once the whole question is put
    // together.
    int start = 0;
    QStringList text;
    QList<Option> options;
    // Absent and empty differ: without an answer line the marks decide, while an empty «Ответ:»
    // after options overrides them and leaves no right option.
    std::optional<QString> answer;
    std::optional<QString> score;
    QList<QStringList> pairs;
    std::optional<TextProblem> problem; // the first thing that keeps it out
};

// The pattern must have a group named "rest". A bare «Ответ:» gives an empty string rather than no
// value, so the caller still knows the line was there.
std::optional<QString> prefixed(const QString& text, const QRegularExpression& pattern) {
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? std::optional(match.captured(u"rest"_s).trimmed()) : std::nullopt;
}

// Holds at most one open draft. A numbered paragraph closes it and opens the next; other
// paragraphs and tables add to it; finish() turns it into either a question or a problem. The
// score and the output are held by reference and must outlive the reader.
class DocumentReader {
public:
    DocumentReader(const QString& defaultScore, ReadQuestions& out)
        : m_defaultScore(defaultScore)
        , m_out(out) {}

    void read(const QList<DocumentBlock>& blocks) {
        for (const DocumentBlock& block : blocks) {
            if (block.isTable)
                table(block);
            else
                paragraph(block);
        }
        // The last question has no numbered paragraph after it to close it.
        finish();
    }

private:
    // The order of the tests decides the meaning: a new question first, then the answer and score
    // lines, then options, and last a continuation of the question's text.
    void paragraph(const DocumentBlock& block) {
        // The space after the sign is required, so "12. Столица" opens a question but "3.14 — это"
        // does not. The dot crosses line breaks because a paragraph may contain them.
        static const QRegularExpression numbered(u"^\\s*\\d{1,3}\\s*[.)]\\s+(?<rest>\\S.*)$"_s,
                                                 QRegularExpression::DotMatchesEverythingOption);
        // The rest may be empty: a lone «б)» becomes an empty option, which choice() refuses with
        // a message.
        static const QRegularExpression lettered(
            u"^\\s*(?<letter>[а-яёa-z])\\s*\\)\\s*(?<rest>.*)$"_s,
            QRegularExpression::CaseInsensitiveOption |
                QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression answer(u"^\\s*(ответ|answer)\\s*:(?<rest>.*)$"_s,
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression score(u"^\\s*(баллы|балл|баллов|score|points)\\s*:"
                                              u"(?<rest>.*)$"_s,
                                              QRegularExpression::CaseInsensitiveOption);
        const QString text = block.text.trimmed();
        // A paragraph with just a picture or formula has no text but must go on, so that its
        // question is refused.
        if (text.isEmpty() && !block.picture && !block.formula)
            return;
        const bool listQuestion = block.list == ListKind::Numbered && block.level == 0;
        const std::optional<QString> manual = prefixed(text, numbered);
        // A typed number counts only outside lists, so a bulleted "1. Пётр" stays an option of the
        // current question.
        if (listQuestion || (block.list == ListKind::None && manual)) {
            finish();
            m_draft = Draft{};
            m_draft->start = block.number;
            // A list's number is not part of the text, while a typed one is cut off: "2. Столица?"
            // gives "Столица?".
            m_draft->text.append(listQuestion ? text : *manual);
            // Has to follow the creation of the new draft, or the picture would be blamed on the
            // previous question.
            media(block);
            return;
        }
        if (!m_draft)
            return; // a title or a note before the first question
        media(block);
        // Tested before options, so an answer line that got into a bulleted list is not taken for
        // one. A repeated line replaces the earlier value.
        if (const std::optional<QString> given = prefixed(text, answer)) {
            m_draft->answer = given;
            return;
        }
        if (const std::optional<QString> given = prefixed(text, score)) {
            m_draft->score = given;
            return;
        }
        const QRegularExpressionMatch letter = lettered.match(text);
        const bool listOption = block.list == ListKind::Lettered ||
                                block.list == ListKind::Bulleted ||
                                (block.list == ListKind::Numbered && block.level > 0);
        if (listOption || letter.hasMatch()) {
            Option option;
            option.text = listOption ? text : letter.captured(u"rest"_s).trimmed();
            option.letter = listOption ? QString() : letter.captured(u"letter"_s).toLower();
            option.marked = block.bold;
            // Looked for after the letter is removed: «б) + Париж» gives a marked «Париж». One
            // sign is cut, so a second stays in the text.
            if (option.text.startsWith(u'+') || option.text.startsWith(u'*')) {
                option.marked = true;
                option.text = option.text.sliced(1).trimmed();
            }
            m_draft->options.append(option);
            return;
        }
        // Until options, pairs or an answer appear, further paragraphs extend the question. A
        // score line alone does not end its text.
        if (m_draft->options.isEmpty() && m_draft->pairs.isEmpty() && !m_draft->answer) {
            m_draft->text.append(text);
            return;
        }
        refuse(block.number, u"абзац «%1» не понят: после вариантов ждутся «Ответ: …», "
                             u"«Баллы: …» или следующий вопрос с номером"_s.arg(text));
    }

    // A table before the first question is ignored. Several tables under one question add up to a
    // single list of pairs.
    void table(const DocumentBlock& block) {
        if (!m_draft)
            return;
        media(block);
        for (const QStringList& row : block.rows) {
            // Pairs from earlier rows stay in the draft, but the recorded problem keeps the
            // question out.
            if (row.size() != 2) {
                refuse(block.number, u"таблица сопоставления должна иметь два столбца: слева и "
                                     u"справа"_s);
                return;
            }
            m_draft->pairs.append({row.at(0).trimmed(), row.at(1).trimmed()});
        }
    }

    void media(const DocumentBlock& block) {
        if (block.picture)
            refuse(block.number, u"рисунок не переносится: опишите его словами или добавьте "
                                 u"вопрос вручную"_s);
        if (block.formula)
            refuse(block.number, u"формула не переносится: запишите её текстом (например, "
                                 u"x^2 + 1) или добавьте вопрос вручную"_s);
    }

    // Only the first problem is kept, placed at the paragraph or table that caused it rather than
    // at the question's start.
    void refuse(int place, const QString& reason) {
        if (m_draft && !m_draft->problem)
            m_draft->problem = TextProblem{place, reason};
    }

    void finish() {
        if (!m_draft)
            return;
        // Taking the draft out leaves the member empty, so calling finish() again adds nothing.
        const Draft draft = *std::exchange(m_draft, std::nullopt);
        // A problem met while reading wins over whatever question() would find in the incomplete
        // draft.
        if (draft.problem)
            return m_out.problems.append(*draft.problem);
        std::variant<NewQuestion, QString> read = question(draft);
        if (const QString* reason = std::get_if<QString>(&read))
            return m_out.problems.append({draft.start, *reason});
        m_out.questions.append({std::get<NewQuestion>(read), draft.start, {}});
    }

    // Returns the question or the reason it cannot be one. Pairs are tried first, then options,
    // and an answer alone makes a free answer.
    std::variant<NewQuestion, QString> question(const Draft& draft) const {
        NewQuestion fields;
        fields.question = draft.text.join(u'\n');
        fields.score = draft.score.value_or(m_defaultScore);
        // Emptiness is tested apart because all_of holds for an empty string. "2,5" and "-1" are
        // refused, since a comma and a minus are not digits.
        if (!std::ranges::all_of(fields.score, [](QChar c) { return c.isDigit(); }) ||
            fields.score.isEmpty())
            return u"баллы «%1» — не целое число: напишите, например, «Баллы: 2»"_s.arg(
                fields.score);
        if (!draft.pairs.isEmpty()) {
            if (!draft.options.isEmpty())
                return u"у вопроса и варианты, и таблица сопоставления: оставьте одно"_s;
            QStringList left;
            QStringList right;
            for (const QStringList& pair : draft.pairs) {
                if (pair.at(0).isEmpty() || pair.at(1).isEmpty())
                    return u"у пары сопоставления пустая сторона: заполните обе клетки строки"_s;
                left.append(pair.at(0));
                right.append(pair.at(1));
            }
            // Both sides are checked together before they are joined with the separator.
            if (std::optional<QString> reason = splitItemsReason(left + right))
                return *reason;
            fields.type = typeCode(QuestionKind::Matching);
            // The two lists match by position: the pairs (A, 1) and (B, 2) give A, B here and 1, 2
            // in the answer, so neither may be reordered alone.
            fields.comparable = left.join(listSeparator);
            fields.correctAnswer = right.join(listSeparator);
            fields.comparableTo = fields.correctAnswer;
            return fields;
        }
        if (!draft.options.isEmpty())
            return choice(draft, fields);
        if (!draft.answer || draft.answer->isEmpty())
            return u"нет ни вариантов, ни «Ответ: …», ни таблицы сопоставления"_s;
        fields.type = typeCode(QuestionKind::FreeAnswer);
        fields.correctAnswer = *draft.answer;
        return fields;
    }

    static std::variant<NewQuestion, QString> choice(const Draft& draft, NewQuestion fields) {
        QStringList options;
        QStringList right;
        for (const Option& option : draft.options) {
            if (option.text.isEmpty())
                return u"пустой вариант ответа: впишите его или уберите"_s;
            options.append(option.text);
            if (option.marked)
                right.append(option.text);
        }
        if (std::optional<QString> reason = splitItemsReason(options))
            return *reason;
        // An answer line replaces the marks entirely, so options in bold or with «+» count only
        // without one.
        if (draft.answer) {
            std::variant<QStringList, QString> named = namedOptions(draft, *draft.answer);
            if (const QString* reason = std::get_if<QString>(&named))
                return *reason;
            right = std::get<QStringList>(named);
        }
        if (right.isEmpty())
            return u"нет верного варианта: поставьте «+» перед ним, выделите его жирным или "
                   u"напишите «Ответ: б»"_s;
        fields.type = typeCode(QuestionKind::Choice);
        fields.answers = options.join(listSeparator);
        fields.correctAnswer = right.join(listSeparator);
        return fields;
    }

    // «Ответ: б, в» (or the options' texts) after the options: the right ones, in their order.
    static std::variant<QStringList, QString> namedOptions(const Draft& draft,
                                                           const QString& answer) {
        // One flag per option makes a repeated name harmless and keeps the options' order: «Ответ:
        // в, а» gives the text of «а» first.
        QList<bool> right(draft.options.size(), false);
        // The whole answer is compared before it is split, so an option of several words, such as
        // «Нижний Новгород», can be named by its text. The option's own spelling is returned.
        for (qsizetype i = 0; i < draft.options.size(); ++i) {
            if (draft.options.at(i).text.compare(answer, Qt::CaseInsensitive) == 0)
                return QStringList{draft.options.at(i).text};
        }
        static const QRegularExpression separators(u"[,;\\s]+"_s);
        const QStringList names = answer.split(separators, Qt::SkipEmptyParts);
        for (const QString& name : names) {
            const QString key = name.toLower();
            qsizetype found = -1;
            for (qsizetype i = 0; i < draft.options.size() && found < 0; ++i) {
                const Option& option = draft.options.at(i);
                // An option with a written letter answers to that letter alone; one without
                // answers to its position in either alphabet, and the size checks guard lists
                // longer than the alphabet.
                const bool byLetter =
                    option.letter.isEmpty()
                        ? (i < russianLetters.size() && key == russianLetters.at(i)) ||
                              (i < latinLetters.size() && key == latinLetters.at(i))
                        : key == option.letter;
                if (byLetter)
                    found = i;
            }
            // One unknown name refuses the whole question instead of dropping that name.
            if (found < 0)
                return u"в «Ответ: %1» назван вариант «%2», которого нет"_s.arg(answer, name);
            right[found] = true;
        }
        QStringList texts;
        for (qsizetype i = 0; i < draft.options.size(); ++i) {
            if (right.at(i))
                texts.append(draft.options.at(i).text);
        }
        return texts;
    }

    const QString& m_defaultScore;
    ReadQuestions& m_out;
    // Empty until the first question opens, which is how titles and notes above it are passed
    // over.
    std::optional<Draft> m_draft;
};

// The first table, when it is a table of questions, with all that follow it.
std::optional<ReadQuestions> tableQuestions(const QList<DocumentBlock>& blocks,
                                            const QString& defaultScore) {
    const auto first = std::ranges::find_if(blocks, &DocumentBlock::isTable);
    if (first == blocks.end())
        return std::nullopt;
    // Rows are numbered from 1 within the table, header included.
    QList<TableRow> rows;
    for (const QStringList& cells : first->rows)
        rows.append({int(rows.size() + 1), cells});
    std::optional<ReadQuestions> read = readQuestionTable(rows, defaultScore);
    if (read) {
        // The flags cover the whole table without telling the row, so the problem is put at row 1,
        // ahead of the others, and the questions already read are kept.
        if (first->picture || first->formula)
            read->problems.prepend({1, u"рисунки и формулы таблицы не переносятся: "
                                       u"запишите их текстом"_s});
    }
    return read;
}

} // namespace

ReadQuestions readDocumentQuestions(const QList<DocumentBlock>& blocks,
                                    const QString& defaultScore) {
    // No value means that the first table is not a table of questions, or that there is none; the
    // document is then read paragraph by paragraph.
    if (std::optional<ReadQuestions> table = tableQuestions(blocks, defaultScore))
        return *table;
    ReadQuestions out;
    out.place = ProblemPlace::Paragraph;
    DocumentReader(defaultScore, out).read(blocks);
    return out;
}

ReadQuestions readDocumentFile(const QByteArray& file, DocumentFormat format,
                               const QString& defaultScore) {
    const DocumentReading reading =
        format == DocumentFormat::Word ? readWordDocument(file) : readOpenDocument(file);
    if (!reading.error.isEmpty())
        return unreadableFile(reading.error, ProblemPlace::Paragraph);
    return readDocumentQuestions(reading.blocks, defaultScore);
}
