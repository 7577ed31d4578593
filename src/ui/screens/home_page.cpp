// The grades screen: the cards of the grade rows and the tools of its "Ещё" menu.
#include "screens/home_page.h"

#include "accessibility.h"
#include "bloc.h"
#include "cards/widgets.h"
#include "connection_line.h"
#include "grade_statistics.h"
#include "lists/grade_table.h"
#include "lists/list_body.h"
#include "note_line.h"
#include "russian_plural.h"
#include "screen_stack.h"
#include "screens/after_first_card.h"
#include "screens/pupil_grades.h"
#include "screens/statistics.h"
#include "screens/tests_page.h"
#include "server_settings.h"
#include "tools/grade_export.h"
#include "unfinished_line.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// The default path chooser, wrapped by the constructor into m_chooseExportPath. getSaveFileName
// returns an empty string when the dialog is cancelled, which exportShown takes as "do nothing".
QString askExportPath(QWidget* parent, GradeExportFormat format, const QString& suggested) {
    const bool xlsx = format == GradeExportFormat::Xlsx;
    return QFileDialog::getSaveFileName(
        parent, xlsx ? u"Экспорт в Excel"_s : u"Экспорт в CSV"_s, suggested,
        xlsx ? u"Книга Excel (*.xlsx)"_s : u"Таблица CSV (*.csv)"_s);
}

// Made hidden, so the note takes no height in its column until there is something to say.
QLabel* noteLine(const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->hide();
    return label;
}

} // namespace

HomePage::HomePage(QWidget* parent)
    : Screen(u"Оценки по тестам"_s, parent)
    , m_afterFirstCard(new AfterFirstCard(this)) {
    QToolButton* bird = setLeadingButton(Icon::Bird, u"Тесты"_s);
    connect(bird, &QToolButton::clicked, this, &HomePage::openTests);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);

    m_connection = new ConnectionLine(body);
    column->addWidget(m_connection);
    m_unfinished = new UnfinishedLine(body);
    column->addWidget(m_unfinished);

    auto* refresh = new QToolButton(body);
    refresh->setObjectName(u"refreshButton"_s);
    refresh->setIcon(icon(Icon::Refresh));
    refresh->setIconSize(QSize(40, 40));
    refresh->setAutoRaise(true);
    refresh->setAccessibleName(u"Обновить"_s);
    refresh->setToolTip(withKeys(refresh->accessibleName(), QKeySequence::Refresh));
    refresh->setCursor(Qt::PointingHandCursor);
    connect(refresh, &QToolButton::clicked, this, &HomePage::drawContent);
    column->addWidget(refresh, 0, Qt::AlignHCenter);

    // F5 clicks the button instead of calling drawContent itself, so the key and the mouse share
    // one path.
    auto* f5 = new QShortcut(QKeySequence::Refresh, this);
    connect(f5, &QShortcut::activated, refresh, &QToolButton::click);

    // The filter's field and its count, hidden until "Фильтр" is chosen.
    m_filterBar = new QWidget(body);
    auto* filterColumn = new QVBoxLayout(m_filterBar);
    filterColumn->setContentsMargins(LazyList::margin, 0, LazyList::margin, 0);
    m_filter = new QLineEdit(m_filterBar);
    m_filter->setObjectName(u"gradeFilter"_s);
    m_filter->setAccessibleName(u"Фильтр оценок"_s);
    m_filter->setPlaceholderText(u"Ученик, класс, тест или оценка"_s);
    // Qt's clear button loads its drawing and the image plugins: not before the first card.
    m_afterFirstCard->add([filter = m_filter] { filter->setClearButtonEnabled(true); });
    // clear() emits textChanged too: closeFilter relies on this connection to bring the hidden
    // rows back.
    connect(m_filter, &QLineEdit::textChanged, this, &HomePage::setFilterText);
    filterColumn->addWidget(m_filter);
    m_filterCount = noteLine(u"filterCount"_s, m_filterBar);
    filterColumn->addWidget(m_filterCount);
    m_filterBar->hide();
    column->addWidget(m_filterBar);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &HomePage::closeFilter);

    m_exportNote = noteLine(u"exportNote"_s, body);
    m_exportNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_exportNote);

    // m_viewBar and m_viewChoice are made here and must exist before chooseTable or placeRows
    // runs, since both use them unchecked.
    buildViewChoice(body);
    column->addWidget(m_viewBar);

    m_listArea = new ListBody(u"Загрузка..."_s, body);
    m_listArea->list()->setObjectName(u"gradeList"_s);
    m_listArea->list()->setAccessibleName(u"Оценки"_s);
    column->addWidget(m_listArea, 1);

    // The table itself is made the first time it is shown (tableView).
    m_tableModel = new GradeTableModel(m_views, this);

    setBody(body);
    buildMoreMenu();
    // The title bar's drawings wait for the first card too: an icon loads nothing until it is
    // first drawn, and the buttons keep their size without it.
    for (QToolButton* button : {bird, refresh, trailingButton()}) {
        // The capture copies the icon as the lambda is made, so this line must stay above the one
        // that empties the button; the other way round the empty icon would be put back.
        m_afterFirstCard->add([button, drawing = button->icon()] { button->setIcon(drawing); });
        button->setIcon(QIcon());
    }
    // A view that could not be given at once arrives through this signal and is shown by the same
    // presentView that showView calls directly.
    connect(&m_views, &GradeViews::viewReady, this, &HomePage::presentView);
    m_chooseExportPath = [this](GradeExportFormat format, const QString& suggested) {
        return askExportPath(this, format, suggested);
    };
}

HomePage::~HomePage() = default;

// drawContent comes last: its fetch goes through appLogic, and the outcome is reported to
// m_connection.
void HomePage::attach(AppLogic& shared) {
    Screen::attach(shared);
    m_connection->attach(shared);
    m_unfinished->attach(shared);
    drawContent();
}

// Applies the stored choice without writing it back; saving is left to the combo box's handler. A
// null pointer leaves the present choice alone.
void HomePage::setSettings(ServerSettings* settings) {
    m_settings = settings;
    if (m_settings)
        chooseTable(m_settings->gradesAsTable());
}

void HomePage::buildViewChoice(QWidget* body) {
    m_viewBar = new QWidget(body);
    auto* row = new QHBoxLayout(m_viewBar);
    row->setContentsMargins(LazyList::margin, 0, LazyList::margin, 0);
    row->addStretch(1);
    auto* label = new QLabel(u"&Вид:"_s, m_viewBar);
    row->addWidget(label);
    m_viewChoice = new QComboBox(m_viewBar);
    m_viewChoice->setObjectName(u"gradeViewChoice"_s);
    m_viewChoice->setAccessibleName(u"Вид оценок"_s);
    m_viewChoice->addItem(u"карточки"_s);
    m_viewChoice->addItem(u"таблица"_s);
    label->setBuddy(m_viewChoice);
    row->addWidget(m_viewChoice);
    // activated is emitted for a choice made by the user, not for setCurrentIndex, so the call in
    // chooseTable neither comes back here nor writes the settings. Index 1 is "таблица", by the
    // order of the addItem calls above.
    connect(m_viewChoice, &QComboBox::activated, this, [this](int index) {
        chooseTable(index == 1);
        if (m_settings)
            m_settings->setGradesAsTable(m_tableChosen);
    });
    m_viewBar->hide();
}

// Records the wish even where it cannot be met yet, in a narrow window or while loading; placeRows
// weighs it again on each resize and each new view.
void HomePage::chooseTable(bool table) {
    m_tableChosen = table;
    m_viewChoice->setCurrentIndex(table ? 1 : 0);
    placeRows();
}

void HomePage::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    placeRows();
}

void HomePage::placeRows() {
    // With the table chosen and rows on show, a width of 999 gives cards and hides the choice, and
    // 1000 gives the table. m_tableChosen is not touched, so widening the window brings the table
    // back.
    const bool wide = width() >= tableWidth;
    m_viewBar->setVisible(wide);
    // Loading, a problem or no row on show: the cards' area says so, in either view.
    const bool table = wide && m_tableChosen && m_listShown && !m_views.view().shown.isEmpty();
    // Resizes and new views mostly change nothing here; returning early keeps the focus and the
    // widgets as they are.
    if (table == tableShown())
        return;
    // Read before the visibility changes, because hiding a widget takes the focus from it.
    const bool focused =
        (m_table && m_table->hasFocus()) || m_listArea->isAncestorOf(focusWidget());
    m_tableModel->setLive(table);
    // The table is made here at the earliest when it is to be shown: with `table` false, passing
    // the check above means a table is already visible. Either way m_table is set from here on,
    // which the focus step below needs.
    tableView()->setVisible(table);
    m_listArea->setVisible(!table);
    if (focused)
        (table ? static_cast<QWidget*>(m_table) : m_listArea->list())
            ->setFocus(Qt::OtherFocusReason);
}

bool HomePage::tableShown() const {
    return m_table && m_table->isVisible();
}

QTableView* HomePage::tableView() {
    if (m_table)
        return m_table;
    // A start that shows cards, as a window narrower than a desktop always does, makes none of it.
    QWidget* body = m_listArea->parentWidget();
    // The cast holds because the constructor gives this body a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    m_table = gradeTableView(m_tableModel, body);
    m_table->hide();
    // Placed right after the cards' area and with the same stretch of 1, so whichever of the two
    // is visible fills the same space.
    column->insertWidget(column->indexOf(m_listArea) + 1, m_table, 1);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { setOrder(columnOrder(column)); });
    // The model's rows are the rows on show, so the index goes to openPupil as it is.
    connect(m_table, &QTableView::activated, this,
            [this](const QModelIndex& index) { openPupil(index.row()); });
    // An order chosen before the table existed found no header to mark, so the mark is set now.
    showOrderInHeader();
    return m_table;
}

void HomePage::showOrderInHeader() {
    if (!m_table)
        return;
    // An order without a column of its own switches the indicator off, so that no header claims
    // it.
    const std::optional<int> column = orderColumn(m_order);
    m_table->horizontalHeader()->setSortIndicatorShown(column.has_value());
    if (column)
        m_table->horizontalHeader()->setSortIndicator(*column, Qt::AscendingOrder);
}

// Each fetch gets a new number and thereby outdates the ones before. If attach starts fetch 1 and
// the refresh button fetch 2, a late answer to 1 finds m_binding at 2 and is dropped, whether it
// brought rows or an error. The returned task is not kept: the coroutine runs on by itself.
void HomePage::drawContent() {
    bindGrades(++m_binding);
}

void HomePage::afterFirstCard(std::function<void()> step) {
    m_afterFirstCard->add(std::move(step));
}

// The chooser must hold a callable, as exportShown calls it without a check.
void HomePage::setExportPathChooser(ExportPathChooser chooser) {
    m_chooseExportPath = std::move(chooser);
}

// Copies the rows in the order of the view: with rows A, B, C and the view's places 2, 0 the
// result is C, A. It is empty while loading or after a failed fetch.
QList<GradeRowTexts> HomePage::shownRows() const {
    QList<GradeRowTexts> rows;
    if (!m_listShown)
        return rows;
    const QList<GradeRowTexts>& all = m_views.viewRows();
    rows.reserve(m_views.view().shown.size());
    for (const qsizetype row : m_views.view().shown)
        rows.append(all.at(row));
    return rows;
}

QCoro::Task<> HomePage::bindGrades(quint64 binding) {
    // The screen may be destroyed while the fetch is awaited. The pointer lives in the coroutine
    // and turns null then, so after co_await the members are reached through self, and only once
    // it has been checked.
    const QPointer<HomePage> self(this);
    auto fetch = appLogic->getGrade();
    try {
        QList<GradeRowTexts> rows = co_await std::move(fetch);
        // Two separate conditions: the screen still exists, and no newer fetch has begun since.
        if (self && self->m_binding == binding) {
            self->m_connection->fetchSucceeded();
            self->showGrades(std::move(rows));
        }
    } catch (const std::exception&) {
        // AppLogic has logged the failure; the screen shows that it has no grades, and why.
        if (self && self->m_binding == binding) {
            self->m_connection->fetchFailed(std::current_exception());
            self->showLoading();
            // No card follows a failed fetch, so m_afterFirstCard is told not to expect one.
            self->m_afterFirstCard->noCard();
        }
    }
}

// The rows and m_rowsArrived are set before showView, which asks for nothing without the flag.
// m_announce outlives this call because the view may be ready only later; presentView then pays
// the signal.
void HomePage::showGrades(QList<GradeRowTexts> rows) {
    m_views.setRows(std::move(rows));
    m_rowsArrived = true;
    m_announce = true;
    showView();
}

void HomePage::showLoading() {
    // A view of the rows before, still being worked out, is not shown over the loading note.
    m_views.setRows({});
    // While this is false, showView requests nothing. A filter or order changed meanwhile is still
    // kept in m_words and m_order and applies to the next rows that arrive.
    m_rowsArrived = false;
    m_announce = false;
    m_listShown = false;
    m_filterCount->hide();
    m_listArea->showLoading();
    m_tableModel->viewChanged();
    // Runs after m_listShown is cleared, so a table on show gives way to the cards' area with its
    // loading note.
    placeRows();
}

void HomePage::openTests() {
    stack()->push(new TestsPage);
}

void HomePage::buildMoreMenu() {
    QMenu* menu = setMoreMenu();
    // Each action also belongs to the screen, so its shortcut works while the menu is closed
    // and only while this screen is the one shown.
    const auto add = [this](QMenu* into, const QString& text, const QKeySequence& keys, auto slot) {
        QAction* action = into->addAction(text);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        // An action without keys, such as the CSV export, has no shortcut to offer and stays in
        // the menu alone.
        if (!keys.isEmpty())
            addAction(action);
        return action;
    };
    add(menu, u"Фильтр"_s, QKeySequence(Qt::CTRL | Qt::Key_F), &HomePage::openFilter);

    QMenu* sorting = menu->addMenu(u"Сортировка"_s);
    sorting->setAccessibleName(u"Сортировка"_s);
    sorting->setObjectName(u"sortMenu"_s);
    // An action group is exclusive by default, so ticking one order unticks the one before.
    auto* orders = new QActionGroup(sorting);
    m_orders = orders;
    for (const auto& [text, order] :
         {std::pair{u"По ученику"_s, GradeOrder::Pupil},
          std::pair{u"По классу"_s, GradeOrder::Class}, std::pair{u"По тесту"_s, GradeOrder::Test},
          std::pair{u"По оценке"_s, GradeOrder::Grade},
          std::pair{u"Как получено"_s, GradeOrder::Received}}) {
        QAction* action = sorting->addAction(text);
        // setOrder compares this number with the order chosen to find the action to tick.
        action->setData(int(order));
        action->setCheckable(true);
        action->setChecked(order == m_order);
        orders->addAction(action);
        connect(action, &QAction::triggered, this, [this, order] { setOrder(order); });
    }

    add(menu, u"Статистика"_s, QKeySequence(Qt::CTRL | Qt::Key_I), &HomePage::openStatistics);
    menu->addSeparator();
    add(menu, u"Экспорт в Excel…"_s, QKeySequence(Qt::CTRL | Qt::Key_E),
        [this] { exportShown(GradeExportFormat::Xlsx); });
    add(menu, u"Экспорт в CSV…"_s, QKeySequence(), [this] { exportShown(GradeExportFormat::Csv); });
}

// Chosen again with the bar open, it selects the text already there, so that typing replaces it.
void HomePage::openFilter() {
    m_filterBar->show();
    m_filter->setFocus(Qt::ShortcutFocusReason);
    m_filter->selectAll();
}

void HomePage::closeFilter() {
    if (m_filterBar->isHidden())
        return;
    // Asked before the bar is hidden, since hiding it takes the focus from the field. Clearing the
    // field runs setFilterText, which drops the filter's words.
    const bool hadFocus = m_filter->hasFocus();
    m_filter->clear();
    m_filterBar->hide();
    if (hadFocus)
        m_listArea->list()->setFocus(Qt::OtherFocusReason);
}

void HomePage::setFilterText(const QString& text) {
    QStringList words = gradeFilterWords(text);
    // An edit that leaves the same words would give the same view, so none is requested.
    if (words == m_words)
        return;
    m_words = std::move(words);
    showView();
}

void HomePage::setOrder(GradeOrder order) {
    const bool same = order == m_order;
    m_order = order;
    // The menu and the table's headers show the one order, whichever chose it.
    for (QAction* action : m_orders->actions())
        action->setChecked(action->data().toInt() == int(order));
    // Needed even when the order is the same: Qt flips the indicator on each click of a header,
    // and this turns it back to ascending, the one direction used here.
    showOrderInHeader();
    if (!same)
        showView();
}

// request returns true when the view can be shown at once; otherwise viewReady calls presentView
// later. Until rows have arrived the call does nothing.
void HomePage::showView() {
    if (m_rowsArrived && m_views.request(m_order, m_words))
        presentView();
}

void HomePage::presentView() {
    m_listShown = true;
    const QList<GradeRowTexts>& rows = m_views.viewRows();
    const QList<qsizetype>& shown = m_views.view().shown;
    // With 12 of 30 rows passing the filter the line reads "Показано 12 из 30"; with all 30 shown
    // it is hidden.
    const bool hiding = shown.size() < rows.size();
    if (hiding)
        m_filterCount->setText(u"Показано %1 из %2"_s.arg(shown.size()).arg(rows.size()));
    m_filterCount->setVisible(hiding);
    // Typed in the filter, the count is said once the typing pauses (not as Escape clears it).
    if (m_filter->hasFocus() && !m_filter->text().trimmed().isEmpty())
        announce(m_filter, u"Показано %1 из %2"_s.arg(shown.size()).arg(rows.size()));
    // An empty list has two causes with different ways out: no grades received at all, or a filter
    // that matches none of them.
    m_listArea->setEmptyText(rows.isEmpty()
                                 ? u"Оценок пока нет: они появятся здесь, когда ученики пройдут "
                                   u"тесты. Тесты — кнопка слева вверху."_s
                                 : u"Фильтру не отвечает ни одна оценка. Escape — показать все."_s);
    // The cards read the rows through m_views, which keeps the rows and the view handed out
    // together until the next one is.
    m_listArea->showRows(
        shown.size(),
        [this](qsizetype row, QWidget* parent) -> QWidget* {
            // `row` is a place in the view, not in the received rows; shownRow translates it.
            GradeCard* card = gradeCard(shownRow(row), parent);
            card->setParent(parent);
            m_afterFirstCard->watch(card);
            card->setOpenPupil([this, row] { openPupil(row); });
            return card;
        },
        [this](qsizetype row, QWidget* card) {
            auto* grade = static_cast<GradeCard*>(card);
            grade->setRow(shownRow(row));
            // A reused card still holds the row it was made for. Without a new callback it would
            // show one pupil and open another.
            grade->setOpenPupil([this, row] { openPupil(row); });
            return true;
        });
    m_tableModel->viewChanged();
    // Comes after m_listShown is set and the model has been told of the new view, because an empty
    // or newly filled view can swap the cards and the table.
    placeRows();
    // Neither an empty list nor the table paints a card, so the steps waiting for the first one
    // are not left to wait for it.
    if (shown.isEmpty() || tableShown())
        m_afterFirstCard->noCard();
    // exchange clears the flag as it reads it, so one fetch gives one signal, and later filtering
    // or sorting gives none. The number sent counts all rows received, including those the filter
    // hides.
    if (std::exchange(m_announce, false))
        Q_EMIT gradesShown(rows.size());
}

// Goes from a place in the view to the received row: with the view 4, 0, row 1 is received row 0.
// `row` must be within the view. The reference points into m_views, so copy the row if it has to
// outlast the next view.
const GradeRowTexts& HomePage::shownRow(qsizetype row) const {
    return m_views.viewRows().at(m_views.view().shown.at(row));
}

void HomePage::openPupil(qsizetype shown) {
    // The pupil's grades among all the rows received, whatever the filter hides.
    const GradeRowTexts pupil = shownRow(shown);
    auto* screen = new PupilGrades(pupilRows(m_views.viewRows(), pupil), pupil);
    // Back on this screen, the focus returns to the card the pupil was opened from (or to the
    // row now in its place), not to the first control of the title bar.
    connect(screen, &Screen::closed, this, [this, shown] {
        if (tableShown() && shown < m_tableModel->rowCount()) {
            m_table->setCurrentIndex(m_tableModel->index(int(shown), 0));
            m_table->setFocus(Qt::OtherFocusReason);
        } else if (shown < m_listArea->list()->rowCount()) {
            m_listArea->list()->focusRow(shown);
        }
    });
    stack()->push(screen);
}

void HomePage::openStatistics() {
    // All rows and the places of those on show: the screen picks them out on its worker, so
    // that a million rows on show are not copied on the window's thread first.
    if (!m_listShown) {
        stack()->push(new GradeStatisticsScreen(QList<GradeRowTexts>(), m_filter->text()));
        return;
    }
    stack()->push(
        new GradeStatisticsScreen(m_views.viewRows(), m_views.view().shown, m_filter->text()));
}

// Writes the rows on show, in their order, and reports the outcome in m_exportNote.
void HomePage::exportShown(GradeExportFormat format) {
    const bool xlsx = format == GradeExportFormat::Xlsx;
    const QString suffix = xlsx ? u"xlsx"_s : u"csv"_s;
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(u"оценки."_s + suffix);
    QString path = m_chooseExportPath(format, suggested);
    if (path.isEmpty())
        return;
    // A name without a suffix gets that of the format: "marks" becomes "marks.xlsx", while
    // "marks.txt" stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += u'.' + suffix;
    // Taken after the path is chosen: a dialog runs its own event loop, in which a fetch or a view
    // may finish, so the file holds what is on show now.
    const QList<GradeRowTexts> rows = shownRows();
    // The note names the absolute path, so a relative one from the chooser still tells where the
    // file went.
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (exportGrades(path, format, rows))
        showNote(m_exportNote,
                 u"Файл «%1» сохранён: %2."_s.arg(shown, countOf(rows.size(), Noun::Row)),
                 NoteKind::Confirmation);
    else
        showNote(m_exportNote,
                 u"Не удалось записать файл «%1». Выберите другую папку."_s.arg(shown),
                 NoteKind::Problem);
}
