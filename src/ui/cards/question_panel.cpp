// The whole of one question, line by line, as plain text.
#include "cards/question_panel.h"

#include "paper_test.h"
#include "question_types.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A list field the question does not use arrives as one empty text.
bool unused(const QStringList& items) {
    return items.isEmpty() || (items.size() == 1 && items.first().isEmpty());
}

// The mark of a correct answer, drawn and spoken.
const QString correctMark = u"✓ "_s;
const QString otherMark = u"• "_s;

} // namespace

QuestionPanel::QuestionPanel(QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(u"questionPanel"_s);
    setAccessibleName(u"Вопрос целиком"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    m_page = new QWidget(this);
    m_page->setObjectName(u"questionPage"_s);
    // The cards' size of text: the panel beside them reads as they do, not smaller.
    m_page->setStyleSheet(u"QWidget#questionPage QLabel { color: #1a1c2e; font-size: 14px; }"
                          u"QWidget#questionPage QLabel#questionHeading { font-weight: 600; }"_s);
    m_lines = new QVBoxLayout(m_page);
    m_lines->setContentsMargins(16, 16, 16, 16);
    m_lines->setSpacing(6);
    setWidget(m_page);
    setQuestion(std::nullopt);
}

QuestionPanel::~QuestionPanel() = default;

void QuestionPanel::clear() {
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void QuestionPanel::addLine(const QString& text, const QString& objectName, const QString& spoken) {
    auto* label = new QLabel(text, m_page);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!spoken.isEmpty())
        label->setAccessibleName(spoken);
    if (objectName == u"questionHeading"_s) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    m_lines->addWidget(label);
}

void QuestionPanel::addList(const QString& heading, const QStringList& items,
                            const QStringList& correct) {
    if (unused(items))
        return;
    addLine(heading, u"questionHeading"_s);
    for (const QString& item : items) {
        if (correct.contains(item))
            addLine(correctMark + item, u"questionItem"_s, item + u", верный ответ"_s);
        else
            addLine(otherMark + item, u"questionItem"_s, item);
    }
}

void QuestionPanel::setQuestion(const std::optional<Question>& question) {
    m_question = question;
    clear();
    if (!question) {
        addLine(u"Выберите вопрос в списке, чтобы прочитать его целиком"_s, u"questionHint"_s);
        m_lines->addStretch(1);
        return;
    }
    const Question& q = *question;
    addLine(q.question, u"questionText"_s);
    const QuestionType* type = questionTypeOf(q.type);
    addLine(type ? type->cardLine : u"Тип: "_s + q.type, u"questionType"_s);
    if (type && type->kind == QuestionKind::Choice) {
        addList(u"Варианты ответа"_s, q.answers, q.correctAnswer);
        QStringList elsewhere; // correct answers that are none of the options, kept as written
        for (const QString& answer : q.correctAnswer) {
            if (!q.answers.contains(answer))
                elsewhere.append(answer);
        }
        addList(u"Верный ответ не из вариантов"_s, elsewhere, elsewhere);
    } else if (type && type->kind == QuestionKind::Matching) {
        addList(u"Левый столбец"_s, q.comparable);
        addList(u"Правый столбец"_s, unused(q.comparableTo) ? q.correctAnswer : q.comparableTo);
        // The correct sequence: each left item with the answer at its place.
        QStringList pairs;
        for (qsizetype i = 0; i < q.correctAnswer.size(); ++i) {
            const QString left = q.comparable.value(i);
            pairs.append(left.isEmpty() ? q.correctAnswer.at(i)
                                        : left + u" — "_s + q.correctAnswer.at(i));
        }
        addList(u"Верная последовательность"_s, unused(q.correctAnswer) ? QStringList() : pairs,
                pairs);
    } else if (type) {
        addList(q.correctAnswer.size() > 1 ? u"Верные ответы"_s : u"Верный ответ"_s,
                q.correctAnswer, q.correctAnswer);
    } else {
        // A type this client does not know: every list it holds, as received.
        addList(u"Ответы"_s, q.answers);
        addList(u"Верный ответ"_s, q.correctAnswer, q.correctAnswer);
        addList(u"Левый столбец"_s, q.comparable);
        addList(u"Правый столбец"_s, q.comparableTo);
    }
    addLine(u"За верный ответ: "_s + scoreText(q.score), u"questionScore"_s);
    m_lines->addStretch(1);
}
