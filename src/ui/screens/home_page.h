#pragma once

#include "data.h"
#include "screen.h"

#include <QJsonArray>
#include <QList>
#include <qcoro/qcorotask.h>

class ListBody;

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
