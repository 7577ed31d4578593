#pragma once

#include "data.h"
#include "screen.h"

#include <QObject>
#include <functional>
#include <optional>

class LazyList;
class QuestionPanel;

// One question whole, as a screen of its own: what the panel beside the list shows on a wide
// window, for a narrow one.
class QuestionView final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuestionView)

public:
    explicit QuestionView(const Question& question, QWidget* parent = nullptr);
    ~QuestionView() override;
};

// The whole question beside a list of question cards: on a screen 900 px wide or more the
// panel shows the question of the focused card, the first one until a card is focused; on a
// narrower one the panel is hidden and
// Space on a card opens the question as a screen. The cards themselves are left as they are.
class QuestionReading final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuestionReading)

public:
    using QuestionAt = std::function<std::optional<Question>(qsizetype row)>;
    static constexpr int panelWidth = 900;

    // The panel is laid out by the caller; this object shows, hides and fills it.
    QuestionReading(Screen* screen, LazyList* list, QuestionPanel* panel, QuestionAt questionAt);
    ~QuestionReading() override;

    // A card the list has built: Space on it opens its question on a narrow screen. Cards are
    // built when the rows change, so the panel then reads its question anew.
    void watchCard(QWidget* card);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool wide() const;
    void refresh();

    Screen* m_screen;
    LazyList* m_list;
    QuestionPanel* m_panel;
    QuestionAt m_questionAt;
    qsizetype m_row = -1;
    bool m_refreshing = false;
};
