#pragma once

#include "http_exchange.h"
#include "server_address.h"

#include <QDialog>
#include <chrono>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ServerSettings;

// "Вход на сервер «…»": a name, a password and "Запомнить пароль". "Войти" tries the login on the
// server's test list at once: a wrong one is said under the password and asked again, a 429
// says when to try again, a right one closes the dialog and, if asked, goes into the keyring.
// Over plain HTTP to a machine other than this one, the first login there asks first.
class LoginDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginDialog)

public:
    LoginDialog(ServerSettings& settings, ServerAddress server, ExchangeAccess access,
                QWidget* parent = nullptr);
    ~LoginDialog() override;

    // The login's Authorization value, once it was taken by the server.
    const QByteArray& authorization() const { return m_authorization; }
    QString message() const;
    void setCheckLimit(std::chrono::milliseconds limit) { m_limit = limit; }

Q_SIGNALS:
    // A try has been answered (the dialog accepted, or a message shown).
    void tried();

private:
    QCoro::Task<> findKeyring();
    QCoro::Task<> tryLogin(quint64 run, QString name, QString password);
    void logIn();
    bool plainLoginAllowed();

    ServerSettings& m_settings;
    const ServerAddress m_server;
    const ExchangeAccess m_access;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_message = nullptr;
    QCheckBox* m_remember = nullptr;
    QLabel* m_noKeyring = nullptr;
    QPushButton* m_logIn = nullptr;
    quint64 m_run = 0;
    std::chrono::milliseconds m_limit{15000};
    QByteArray m_authorization;
};
