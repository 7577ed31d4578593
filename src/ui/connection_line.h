#pragma once

#include "server_check.h"

#include <QFrame>
#include <exception>

class AppLogic;
class QLabel;

// The line under the title bar that says why the last fetch from the server failed, with the
// server's address; it goes when a fetch succeeds. A screen reader hears it when it changes.
class ConnectionLine final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionLine)

public:
    explicit ConnectionLine(QWidget* parent = nullptr);
    ~ConnectionLine() override;

    void attach(AppLogic& logic);
    void fetchFailed(std::exception_ptr failure);
    void fetchSucceeded();
    QString text() const;

Q_SIGNALS:
    // The server wants a login, or refused the one given.
    void loginWanted(const ServerCheck& check);

private:
    AppLogic* m_logic = nullptr;
    QLabel* m_text = nullptr;
};
