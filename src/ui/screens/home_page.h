#pragma once

#include "screen.h"

#include <QJsonArray>
#include <QList>
#include <qcoro/qcorotask.h>

class ListBody;

// One grade row as the grades screen shows it: a missing or null value reads "0".
struct GradeRowTexts {
    QString user;
    QString classText;
    QString testName;
    QString grade;
};

// The texts of one element of the grades array, or none when the element is
// not an object or holds something other than text under one of the four keys.
std::optional<GradeRowTexts> gradeRowTexts(const QJsonValue& element);

// The home screen: the grades, fetched when it is first shown and on each
// press of its refresh button; the bird in the title bar opens the tests.
class HomePage final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePage)

public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    void attach(AppLogic& shared) override;

    // Fetches the grades anew and binds the list area to that fetch alone.
    void drawContent();

private:
    QCoro::Task<> bindGrades(quint64 binding);
    void showGrades(const QJsonArray& rows);
    void showLoading();
    void openTests();

    ListBody* m_listArea = nullptr;
    QList<GradeRowTexts> m_rows;
    quint64 m_binding = 0;
};
