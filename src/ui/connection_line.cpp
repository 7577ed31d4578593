// Why the server gave nothing, in one line on the screen.
#include "connection_line.h"

#include "accessibility.h"
#include "bloc.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

// Turns a failed fetch into one line of text that stays until a fetch succeeds, and signals when
// the failure is about the login. attach has to come first: fetchFailed takes the server and the
// login from the logic and does nothing without it.
ConnectionLine::ConnectionLine(QWidget* parent)
    : QFrame(parent) {
    setObjectName(u"connectionLine"_s);
    setStyleSheet(u"QFrame#connectionLine { background: #fdecea; border-radius: 8px; }"
                  "QFrame#connectionLine QLabel { color: #8c1d18; }"_s);
    m_text = new QLabel(this);
    m_text->setObjectName(u"connectionText"_s);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->addWidget(m_text, 1);
    hide();
}

ConnectionLine::~ConnectionLine() = default;

void ConnectionLine::attach(AppLogic& logic) {
    m_logic = &logic;
}

void ConnectionLine::fetchFailed(std::exception_ptr failure) {
    if (!m_logic)
        return;
    const bool withLogin = !m_logic->access().authorization.isEmpty();
    const ServerCheck check = stateOfFailure(failure, withLogin);
    const QString text = connectionLine(m_logic->server(), check);
    // Worked out before the label is overwritten and shown. isHidden looks at this widget's own
    // flag, so a line inside a window not yet shown still counts as showing.
    const bool changed = isHidden() || text != m_text->text();
    m_text->setText(text);
    m_text->setAccessibleName(text);
    show();
    // Announced once: a refresh that fails the same way again says nothing new.
    if (changed)
        announce(m_text);
    // Sent on each such failure, even when the text is unchanged and not announced.
    if (check.state == ServerState::LoginNeeded || check.state == ServerState::LoginRefused)
        Q_EMIT loginWanted(check);
}

void ConnectionLine::fetchSucceeded() {
    hide();
    m_text->clear();
}

// Empty too while the window around the line is not shown, whatever the label holds.
QString ConnectionLine::text() const {
    return isVisible() ? m_text->text() : QString();
}
