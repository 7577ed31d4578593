#pragma once

#include "data.h"
#include "grade_order.h"
#include "grade_view.h"
#include "screen.h"

#include <QJsonArray>
#include <QList>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class AfterFirstCard;
class ConnectionLine;
class GradeTableModel;
class ListBody;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class ServerSettings;
class UnfinishedLine;
enum class GradeExportFormat;

// The home screen: the grades, fetched when it is first shown and on each
// press of its refresh button; the bird in the title bar opens the tests.
// Its "Ещё" menu filters and sorts the rows, opens their statistics and exports
// exactly the rows shown; unused, the screen stays a plain column of cards. A window of a
// desktop's width offers «Вид»: the same rows as cards or as a table sorted by its headers.
class HomePage final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePage)

public:
    // Asks where an export goes, offering `suggested`; an empty path cancels it.
    using ExportPathChooser =
        std::function<QString(GradeExportFormat format, const QString& suggested)>;

    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    void attach(AppLogic& shared) override;
    // Where the choice of cards or table is kept; without them it lasts as long as the screen.
    void setSettings(ServerSettings* settings);

    // From this width of the window the screen offers the table.
    static constexpr int tableWidth = 1000;

    // Fetches the grades anew and binds the list area to that fetch alone.
    void drawContent();

    // Replaces the file dialog of the exports, for a caller that knows the path.
    void setExportPathChooser(ExportPathChooser chooser);
    // The rows the list shows now, in its order.
    QList<GradeRowTexts> shownRows() const;
    // Runs step once the first card has been painted (AfterFirstCard): a start's steps that the
    // first card does not need.
    void afterFirstCard(std::function<void()> step);

protected:
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    // A fetch's rows have replaced the list (its cards are laid out on a later turn).
    void gradesShown(qsizetype rows);

private:
    QCoro::Task<> bindGrades(quint64 binding);
    void showGrades(QList<GradeRowTexts> rows);
    void showLoading();
    void openTests();
    void buildViewChoice(QWidget* body);
    void chooseTable(bool table);
    // Cards or the table, as the width and the choice say; the table only over rows on show.
    void placeRows();
    bool tableShown() const;
    // The table, made the first time it is asked for.
    QTableView* tableView();
    // The table's header marks the column of the order chosen, when it has one.
    void showOrderInHeader();

    void buildMoreMenu();
    void openFilter();
    void closeFilter();
    void setFilterText(const QString& text);
    void setOrder(GradeOrder order);
    // Asks for the view of the order and words; it is shown at once or once worked out.
    void showView();
    void presentView();
    const GradeRowTexts& shownRow(qsizetype row) const;
    // The grades of the pupil of the shown row `shown`, on a screen of their own.
    void openPupil(qsizetype shown);
    void openStatistics();
    void exportShown(GradeExportFormat format);

    AfterFirstCard* m_afterFirstCard = nullptr;
    ListBody* m_listArea = nullptr;
    QWidget* m_viewBar = nullptr;
    QComboBox* m_viewChoice = nullptr;
    GradeTableModel* m_tableModel = nullptr;
    QTableView* m_table = nullptr;
    QActionGroup* m_orders = nullptr;
    ServerSettings* m_settings = nullptr;
    bool m_tableChosen = false;
    ConnectionLine* m_connection = nullptr;
    UnfinishedLine* m_unfinished = nullptr;
    quint64 m_binding = 0;

    QWidget* m_filterBar = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_filterCount = nullptr;
    QLabel* m_exportNote = nullptr;
    bool m_rowsArrived = false; // since the last fetch began to show loading
    bool m_listShown = false;   // a view of them is on the screen
    bool m_announce = false;    // gradesShown is owed when the next view is shown
    GradeOrder m_order = GradeOrder::Received;
    QStringList m_words;
    GradeViews m_views;
    ExportPathChooser m_chooseExportPath;
};
