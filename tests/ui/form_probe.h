#pragma once

#include "bloc.h"
#include "event_wait.h"
#include "screen.h"
#include "screen_stack.h"
#include "scripted_server.h"
#include "settle.h"
#include "ui_probe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// Filling in the forms as a person would, and reading back what they show.
namespace formProbe {

// Key by key, each key carrying its character: QTest::keyClicks passes only
// Latin-1, and the forms are typed in Cyrillic.
inline void type(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
}

inline void paste(QWidget* widget, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(widget, QKeySequence::Paste);
}

inline void pressOk(QWidget* form) {
    QTest::mouseClick(probe::button(form, QStringLiteral("ОК")), Qt::LeftButton);
}

// The input whose accessible name is the label of its row.
inline QLineEdit* input(const QWidget* screen, const QString& label) {
    for (QLineEdit* candidate : screen->findChildren<QLineEdit*>()) {
        if (candidate->accessibleName() == label)
            return candidate;
    }
    return nullptr;
}

inline QStringList shown(const QWidget* screen, const QString& objectName) {
    QStringList texts;
    for (const QLabel* label : screen->findChildren<QLabel*>(objectName)) {
        if (label->isVisibleTo(screen->window()))
            texts.append(label->text());
    }
    return texts;
}

// The messages under the inputs and the labels of the rows, top to bottom.
inline QStringList messages(const QWidget* screen) {
    return shown(screen, QStringLiteral("fieldMessage"));
}
inline QStringList rows(const QWidget* screen) {
    return shown(screen, QStringLiteral("fieldLabel"));
}

using Fields = QList<std::pair<QByteArray, QString>>;

// The urlencoded body a browser would send for these fields, written out
// independently of the client's own encoder.
inline QByteArray formBody(const Fields& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += name + '=' + value.toUtf8().toPercentEncoding(" ").replace(' ', '+');
    }
    return body;
}

// A screen stack of its own on a scripted server, with a plain screen at the
// bottom for the forms to return to.
struct Bench {
    ScriptedServer server;
    AppLogic logic{ServerAddress{.host = QStringLiteral("127.0.0.1"), .port = server.port()}};
    ScreenStack stack{[this]() -> AppLogic& { return logic; }};
    Screen* bottom = new Screen(QStringLiteral("Внизу"));

    Bench() {
        server.answer("/get_top_data.php", ScriptedServer::json("[]"));
        server.answer("/getFullTestData.php", ScriptedServer::json("[]"));
        server.answer("/getGrades.php", ScriptedServer::json("[]"));
        // The forms close once their change is taken.
        for (const char* change : {"/postTest.php", "/postQuestion.php"})
            server.answer(change, ScriptedServer::response(200, "text/plain", "ok"));
        stack.resize(420, 760);
        stack.push(bottom);
        stack.show();
    }

    template <typename Form> Form* open() {
        auto* form = new Form;
        stack.push(form);
        return form;
    }

    // A case ends what it started: the refetches and broadcast pauses after its changes too.
    ~Bench() {
        if (!QTest::qWaitFor([this] { return logic.operationsUnderWay() == 0; }, eventWaitMs))
            qWarning("the bench's client still had work under way as it went");
    }

    // Runs a request started now to its end: whatever an action before it
    // would have sent has reached the server by then.
    bool quiet() { return settle(logic.getGrade()).succeeded(); }

    QList<QByteArray> paths() const {
        QList<QByteArray> result;
        for (const auto& request : server.requests()) {
            if (request.path != "/getGrades.php")
                result.append(request.path);
        }
        return result;
    }
};

} // namespace formProbe
